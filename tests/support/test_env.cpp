#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>

namespace qbk::test {

QString scratchDir(const QString &name)
{
    QString base = qEnvironmentVariable("QBK_TEST_TMP");
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/quillbrook-tests");
    QDir dir(base + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid()));
    dir.removeRecursively();
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath();
}

} // namespace qbk::test
