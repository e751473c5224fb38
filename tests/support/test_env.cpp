/*
 * Helpers for tests: a scratch folder per process, an event-loop wait, a whole-file write and
 * memory figures parsed from Linux's /proc.
 */
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace qbk::test {

QString scratchDir(const QString &name)
{
    QString base = qEnvironmentVariable("QBK_TEST_TMP");
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/quillbrook-tests");
    // The process id keeps test programs running at once apart; a second call with the same name
    // in one process empties the first's folder.
    QDir dir(base + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid()));
    dir.removeRecursively();
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(10);
    // With the loop as context, a timeout still pending when `done` holds early dies with the
    // loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

long statusKilobytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon rules out longer field names; "VmRSS:   5120 kB" yields 5120.
    const QByteArray key = field + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}

long residentKilobytes() { return statusKilobytes("VmRSS"); }

} // namespace qbk::test
