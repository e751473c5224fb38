#pragma once

// Crash records for the crash tests: a crash with its upload document built
// from its own fields, as the reporter builds it.

#include "crash/crash_payload.h"
#include "crash/pending_crash.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

namespace qbk::test {

inline const QString kCrashId = QStringLiteral("3f2a9c1e-7b4d-4e8a-9c2b-5d6e7f8a9b0c");

inline QString crashId(int n) { return QStringLiteral("3f2a9c1e-7b4d-4e8a-9c2b-%1").arg(n, 12, 10, QLatin1Char('0')); }

inline CrashReportPayload payloadFor(const PendingCrash &c)
{
    CrashReportPayload p;
    p.id = c.id;
    p.at = CrashStore::isoText(c.at);
    p.kind = c.kind;
    p.consent = QStringLiteral("once");
    p.app = {QStringLiteral("macos"), QStringLiteral("1.4.2 (142)"), QStringLiteral("release")};
    p.system = {QStringLiteral("Linux 6.1.0"), QStringLiteral("ThinkPad X1"), QStringLiteral("en_US")};
    p.reason = c.reason;
    p.stack = c.stack;
    p.context = {c.screen, c.uptimeMs, c.pairedAtCapture.value_or(false), c.lowMemory};
    return p;
}

inline PendingCrash fixtureCrash(const QString &id = kCrashId,
                                 const QDateTime &at
                                 = QDateTime(QDate(2026, 1, 5), QTime(8, 30, 15, 250), QTimeZone::utc()),
                                 const QString &reason = QStringLiteral("Fatal SIGSEGV"))
{
    PendingCrash c;
    c.id = id;
    c.at = at;
    c.kind = QStringLiteral("crash");
    c.reason = reason;
    c.stack = QStringLiteral("0   quillbrook   0x000000010000abcd main + 12\n");
    c.screen = QStringLiteral("queue");
    c.uptimeMs = 1800250;
    c.wireData = encodeCrashReport(payloadFor(c));
    return c;
}

// A crash folder of the test's own: a fresh data folder in the scratch
// space, made the user's data folder ($XDG_DATA_HOME) of the process.
struct CrashFolder {
    explicit CrashFolder(const QString &name) : dataHome(scratchDir(name))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    }
    QString dir() const { return dataHome + QStringLiteral("/Quillbrook/crash"); }
    QString file(const QString &name) const { return dir() + QLatin1Char('/') + name; }
    // A file as the client writes it: its own, 0600.
    bool write(const QString &name, const QByteArray &bytes) const
    {
        QDir().mkpath(dir());
        QFile f(file(name));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size()
            && f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString dataHome;
};

} // namespace qbk::test
