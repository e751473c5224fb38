#pragma once

// Crash capture: a fatal signal or an uncaught C++ exception of the running
// process is appended to the capture file pending.txt with writes prepared
// at arming; the next launch harvests a well-formed capture into a crash.
// Beside it, context.txt records the launch time, the screen showing and
// whether the computer was paired.
//
// pending.txt: "schema=identity-v1\n", then one block per handler that ran:
//   kind=crash\nreason=<one line>\n--stack--\n<stack lines>
// context.txt: "launchedAt=<ms since 1970>\nscreen=<tag>\npaired=<0|1>\n"

#include "crash/pending_crash.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace qbk::CrashStore {

inline constexpr char kCaptureHeader[] = "schema=identity-v1\n";

// Writes the context, opens the capture file (emptying last run's) and
// installs the handlers: sigaction on an alternate stack for SIGABRT,
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP, and a terminate handler for
// uncaught exceptions. Anything but a file of the user's at the capture
// file's name is removed and the file made again; only when that cannot be
// done does capture stay off, and standard error says why. Once per
// process; a later call only writes the context.
void arm(bool paired);
bool isArmed();

// Every call writes; the values are kept for callers that compare first.
void writeContext(const QString &screen, const QDateTime &launchedAt, bool paired);
QString lastScreen();
QDateTime lastLaunchedAt();
bool lastPaired();

struct Context {
    QString screen = QStringLiteral("unknown");
    std::optional<QDateTime> launchedAt;
    std::optional<bool> paired;
    bool operator==(const Context &) const = default;
};
// The context file as written by the last run; ("unknown", absent, absent)
// when it is missing or malformed.
Context readContext();
Context parseContext(const QByteArray &bytes);

// The crash of the previous run's capture file, redacted. A malformed file
// is removed together with the context file; a missing, unreadable or empty
// one is left. A good one stays until deletePendingFile().
std::optional<PendingCrash> harvestPendingCrash();
void deletePendingFile();

// The parts of a well-formed capture text (before redaction).
struct Capture {
    QString kind;
    QString reason;
    QString stack;
};
enum class CaptureRead { nothing, malformed, ok };
CaptureRead parseCapture(const QByteArray &bytes, Capture *out);

// What the uncaught-exception handler writes for an exception (empty when
// capture must stay conservative): the block's bytes.
QByteArray exceptionBlock(const QString &name, const QString &reason, const QStringList &frames);

const char *signalName(int signal);

} // namespace qbk::CrashStore
