#pragma once

// The secrets crash texts are redacted of, whatever their form (see
// crash_redactor.h): the device token, a pairing code, a setup code's
// tokens, each only while it is live. Memory only: nothing of them is
// written anywhere. Thread safe, as the note registry is: written on the
// main thread, read by the crash handlers without waiting.

#include "crash/crash_service_interfaces.h"

#include <QStringList>

#include <optional>

namespace qbk::CrashSecrets {

// The secrets of `kind` become `secrets`, trimmed, empty ones dropped (an
// empty list forgets the kind's).
void set(CrashSecretKind kind, const QStringList &secrets);
// Every secret held, of every kind.
QStringList snapshot();
// For the uncaught-exception path: never waits for the lock. Absent when the
// lock is held (possibly by the crashing thread itself).
std::optional<QStringList> trySnapshot();

// Tests only: forgets every secret.
void resetForTesting();

} // namespace qbk::CrashSecrets
