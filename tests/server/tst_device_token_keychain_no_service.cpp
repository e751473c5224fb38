// The device-token store when no Secret Service can be reached: reads say
// "cannot read now" (never "no token") and saves report their failure.
#include "call_helpers.h"

#include "server/device_token_keychain.h"

#include <QCoreApplication>
#include <QtTest/QtTest>

using namespace qbk;
using namespace qbk::test;

class TstDeviceTokenKeychainNoService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readIsUnavailable()
    {
        DeviceTokenKeychain keychain;
        auto read = finishCall(keychain.load(), 30000);
        QVERIFY(read);
        QCOMPARE(read->status, TokenRead::Status::unavailable);
        QVERIFY(!read->error.isEmpty());
        QVERIFY(!read->value());
    }

    void saveFails()
    {
        DeviceTokenKeychain keychain;
        auto saved = finishCall(keychain.save(QStringLiteral("device-token-1")), 30000);
        QVERIFY(saved);
        QVERIFY(!saved->ok);
        QVERIFY(!saved->error.isEmpty());
    }
};

int main(int argc, char **argv)
{
    // A session bus that does not exist, so nothing (not even bus
    // activation) can provide the Secret Service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillbrook-no-bus");
    QCoreApplication app(argc, argv);
    TstDeviceTokenKeychainNoService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_device_token_keychain_no_service.moc"
