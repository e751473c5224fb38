#pragma once

// The crash report document: one JSON object per crash, encoded once and
// kept as the crash's wire bytes, which are what the user is shown, what the
// files store and what is uploaded. Stored documents are validated strictly.

#include "crash/pending_crash.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

namespace qbk {

class BundleInfo;

struct CrashReportPayload {
    struct App {
        QString platform; // "macos": the service's name for this client family
        QString version;
        QString channel; // "release" (validation also accepts "beta")
        bool operator==(const App &) const = default;
    };
    struct System {
        QString os;
        QString model;
        QString locale;
        bool operator==(const System &) const = default;
    };
    struct Context {
        QString screen;
        std::optional<qint64> uptimeMs; // the key is left out when absent
        bool paired = false;
        bool lowMemory = false;
        bool operator==(const Context &) const = default;
    };

    QString id;
    QString at; // 2026-12-17T14:16:31Z
    QString kind;
    QString consent; // "once"
    App app;
    System system;
    QString reason;
    QString stack;
    Context context;

    bool operator==(const CrashReportPayload &) const = default;
};

// The wire form: compact UTF-8 JSON, keys sorted at every level, "/" written
// as "\/", non-ASCII text as UTF-8.
QByteArray encodeCrashReport(const CrashReportPayload &payload);

// "<short version> (<build>)", "?" for a value the bundle lacks.
QString crashAppVersionText(const BundleInfo &bundle);
// The running system's name and its kernel's major, minor and patch numbers,
// for example "Linux 6.1.0".
QString crashOsVersionText();
// The same from uname's system name and release texts.
QString crashOsVersionTextFrom(const QString &sysname, const QString &release);

namespace CrashStore {

const QSet<QString> &allowedKinds();
const QSet<QString> &allowedScreens();

// Internet date-time text in UTC, whole seconds: 2026-12-17T14:16:31Z.
QString isoText(const QDateTime &at);
// Parses internet date-time text without a fraction ("Z" or "+hh:mm").
std::optional<QDateTime> parseIso(const QString &text);

// A version-4, RFC 4122 variant UUID in its 36-character form, either case.
bool isCanonicalCrashId(const QString &text);
// The document when it is exactly a well-formed report for `id`.
std::optional<CrashReportPayload> validatedPayload(const std::optional<QByteArray> &wireData, const QString &id);

} // namespace CrashStore
} // namespace qbk
