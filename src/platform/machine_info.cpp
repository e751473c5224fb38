/*
 * Reads facts about the machine, its boot and the login session from kernel files, the environment
 * and the bundle, falling back step by step when a source is absent or unusable. The public
 * functions at the end do the reading and pass raw bytes or text to the functions in
 * machine_info_detail, which parse them without touching the system and so can be run on any
 * input.
 */
#include "platform/machine_info.h"

#include "platform/bundle_info.h"

#include <QFile>

#include <time.h>
#include <unistd.h>

namespace qbk {

namespace {

// Small kernel files only; a read is capped so a strange file cannot flood us.
std::optional<QByteArray> readSmallFile(const char *path, qint64 cap = 4096)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty file gives an empty array, not nullopt, so callers must cope with both.
    QByteArray data = f.read(cap);
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

} // namespace

namespace machine_info_detail {

QString deviceModelFrom(const std::optional<QByteArray> &productName)
{
    if (!productName)
        return QStringLiteral("PC");
    QByteArray bytes = *productName;
    // Text after a NUL byte is not part of the name: "X1\0abc" gives "X1".
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const QString name = QString::fromUtf8(bytes).trimmed();
    return name.isEmpty() ? QStringLiteral("PC") : name;
}

double bootTimeFromTimeval(qint64 seconds, qint64 microseconds)
{
    if (seconds < 1)
        return 0;
    // For example, 1700000000 s and 500000 µs give 1700000000.5.
    return double(seconds) + double(microseconds) / 1000000.0;
}

double bootTimeFromProcStat(const QByteArray &procStat)
{
    for (const QByteArray &line : procStat.split('\n')) {
        if (!line.startsWith("btime "))
            continue;
        bool ok = false;
        // Skips the six characters of "btime ", so "btime 1700000000" parses as 1700000000. A
        // malformed number ends the search with 0.
        const qint64 seconds = line.mid(6).trimmed().toLongLong(&ok);
        return ok ? bootTimeFromTimeval(seconds, 0) : 0;
    }
    return 0;
}

QString loginSessionIdFrom(const std::optional<QByteArray> &auditSession, const QString &xdgSessionId,
                           const QString &bootId, uint uid)
{
    // Empty or non-numeric text fails to parse and falls through to the next source, as an absent
    // file does.
    if (auditSession) {
        bool ok = false;
        const quint64 id = auditSession->trimmed().toULongLong(&ok);
        // (unsigned)-1 means the process has no audit session.
        if (ok && id != 4294967295ULL)
            return QString::number(id);
    }
    // The prefix keeps the sources apart: audit session 3 is "3", logind session 3 is "logind:3".
    if (!xdgSessionId.trimmed().isEmpty())
        return QStringLiteral("logind:") + xdgSessionId.trimmed();
    const QString boot = bootId.trimmed().isEmpty() ? QStringLiteral("unknown") : bootId.trimmed();
    // With no boot id and uid 1000 this gives "boot:unknown:uid:1000".
    return QStringLiteral("boot:%1:uid:%2").arg(boot).arg(uid);
}

} // namespace machine_info_detail

QString deviceModel()
{
    return machine_info_detail::deviceModelFrom(readSmallFile("/sys/class/dmi/id/product_name", 256));
}

QString appVersion()
{
    const BundleInfo &info = BundleInfo::main();
    const QString key = QStringLiteral("CFBundleShortVersionString");
    return info.contains(key) ? info.value(key) : QStringLiteral("1.0.1");
}

double bootTime()
{
    // The btime line follows the per-CPU and interrupt lines, which can exceed the default cap on
    // large machines, hence 1 MiB.
    if (auto stat = readSmallFile("/proc/stat", 1 << 20)) {
        const double t = machine_info_detail::bootTimeFromProcStat(*stat);
        if (t > 0)
            return t;
    }
    // The wall clock less the time since boot, to whole seconds so that two
    // readings within one boot agree.
    timespec real{}, boot{};
    if (clock_gettime(CLOCK_REALTIME, &real) != 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
        return 0;
    return machine_info_detail::bootTimeFromTimeval(qint64(real.tv_sec) - qint64(boot.tv_sec), 0);
}

QString loginSessionId()
{
    const auto bootId = readSmallFile("/proc/sys/kernel/random/boot_id", 128);
    return machine_info_detail::loginSessionIdFrom(readSmallFile("/proc/self/sessionid", 64),
                                                   qEnvironmentVariable("XDG_SESSION_ID"),
                                                   bootId ? QString::fromLatin1(*bootId) : QString(), uint(getuid()));
}

} // namespace qbk
