// The device-token store through a real Secret Service (a throw-away
// gnome-keyring in a private session bus), and the in-memory fake.
#include "call_helpers.h"

#include "server/device_token_keychain.h"
#include "support/fake_token_store.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QtTest/QtTest>

#include <qt6keychain/keychain.h>

using namespace qbk;
using namespace qbk::test;

// Each test drives the same store object through three blocking helpers, and init() deletes the
// stored item before each test, so a test starts from an empty store. Some tests look at the
// result from outside: storedItemCount() asks the service over D-Bus, and two others run QKeychain
// jobs directly, all under the same service and account names. Qt Test runs the slots in the order
// they are declared, and this matters here: once lockedKeyringIsUnavailable() has run, the delete
// in init() would fail.
class TstDeviceTokenKeychain : public QObject {
    Q_OBJECT

    DeviceTokenKeychain keychain;

    // QVERIFY returns without a value, so it cannot be used in a helper that returns a result. A
    // call that does not finish in time ends in qFatal instead, which aborts the whole run.
    TokenRead read()
    {
        auto r = finishCall(keychain.load(), 10000);
        if (!r)
            qFatal("keychain read did not finish");
        return *r;
    }

    TokenWrite write(const QString &token)
    {
        auto r = finishCall(keychain.save(token), 10000);
        if (!r)
            qFatal("keychain save did not finish");
        return *r;
    }

    TokenWrite erase()
    {
        auto r = finishCall(keychain.deleteToken(), 10000);
        if (!r)
            qFatal("keychain delete did not finish");
        return *r;
    }

    // Items of our service and account the Secret Service holds (unlocked or not).
    static int storedItemCount()
    {
        QDBusMessage search = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
        // Both attributes have to match what the store writes. The map can only be sent because
        // initTestCase() registered its type.
        search << QVariant::fromValue(QMap<QString, QString>{
            {QStringLiteral("user"), QStringLiteral("deviceToken")},
            {QStringLiteral("server"), QStringLiteral("com.quillbrook.macos")},
        });
        const QDBusMessage reply = QDBusConnection::sessionBus().call(search);
        // -1 can never equal the 0 or 1 the tests expect, so a failed search is not mistaken for
        // an empty keyring.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return -1;
        // SearchItems answers with two lists of paths, unlocked items first and locked ones
        // second. Adding both counts an item whatever its lock state.
        const auto paths = [&](int i) { return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(i)).size(); };
        return int(paths(0) + paths(1));
    }

private Q_SLOTS:
    // Qt D-Bus cannot marshal this map type until it is registered, and storedItemCount() depends
    // on it.
    void initTestCase() { qDBusRegisterMetaType<QMap<QString, QString>>(); }

    void init() { QVERIFY(erase().ok); }

    void roundTrip()
    {
        TokenRead first = read();
        // Checked before the status so that an unreachable service fails with its own error text,
        // not just with a status mismatch.
        QVERIFY2(!first.isUnavailable(), qPrintable(first.error));
        QCOMPARE(first.status, TokenRead::Status::absent);

        // The accented letter takes two bytes in UTF-8, so a save and a load that disagree about
        // the encoding would show here.
        TokenWrite saved = write(QStringLiteral("device-token-\u00e9-1"));
        QVERIFY2(saved.ok, qPrintable(saved.error));
        TokenRead second = read();
        QCOMPARE(second.status, TokenRead::Status::found);
        QCOMPARE(second.token, QStringLiteral("device-token-\u00e9-1"));

        // A second save replaces the token: still one item.
        QVERIFY(write(QStringLiteral("device-token-2")).ok);
        QCOMPARE(read().value(), std::optional<QString>(QStringLiteral("device-token-2")));
        QCOMPARE(storedItemCount(), 1);

        QVERIFY(erase().ok);
        QCOMPARE(read().status, TokenRead::Status::absent);
        QCOMPARE(storedItemCount(), 0);
        // Deleting with nothing stored is fine.
        QVERIFY(erase().ok);
    }

    void emptyTokenReadsAsNone()
    {
        QVERIFY(write(QString()).ok);
        QCOMPARE(storedItemCount(), 1); // an item with empty data...
        QCOMPARE(read().status, TokenRead::Status::absent); // ...reads as none
    }

    void itemOfTheRightNames()
    {
        // Saved through the store but read back by a plain job: a round trip through the store
        // alone would pass under any pair of names, as long as both sides used the same one.
        QVERIFY(write(QStringLiteral("abc")).ok);
        // QKeychain jobs delete themselves by default once finished, so nothing here deletes this
        // one. Its results have to be read before the event loop runs again.
        auto *job = new QKeychain::ReadPasswordJob(QStringLiteral("com.quillbrook.macos"));
        job->setKey(QStringLiteral("deviceToken"));
        // With the fallback on, QKeychain could use plain settings when no keyring is available,
        // and the test would no longer be about the Secret Service.
        job->setInsecureFallback(false);
        job->start();
        // Connecting after start() is early enough, because the job does its work from the event
        // loop, which first runs in wait().
        QSignalSpy done(job, &QKeychain::Job::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(job->error(), QKeychain::NoError);
        QCOMPARE(job->textData(), QStringLiteral("abc"));
    }

    void invalidUtf8ReadsAsNone()
    {
        auto *job = new QKeychain::WritePasswordJob(QStringLiteral("com.quillbrook.macos"));
        job->setKey(QStringLiteral("deviceToken"));
        job->setInsecureFallback(false);
        // The eight bytes are 0xff, 0xfe, a space and "token". Neither of the first two can occur
        // in UTF-8.
        job->setBinaryData(QByteArray("\xff\xfe token", 8));
        job->start();
        QSignalSpy done(job, &QKeychain::Job::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(job->error(), QKeychain::NoError);
        QCOMPARE(read().status, TokenRead::Status::absent);
    }

    void itemData_data()
    {
        QTest::addColumn<QByteArray>("data");
        // An invalid QVariant stands for "no token", which keeps it distinct from an empty string.
        QTest::addColumn<QVariant>("token");
        QTest::newRow("text") << QByteArray("tok") << QVariant(QStringLiteral("tok"));
        QTest::newRow("utf-8") << QByteArray("t\xc3\xa9") << QVariant(QStringLiteral("t\u00e9"));
        QTest::newRow("empty") << QByteArray() << QVariant();
        // 0xc3 opens a two-byte sequence, but "(" is not a continuation byte. In the next row 0xe2
        // 0x82 is the start of a three-byte sequence whose last byte is missing.
        QTest::newRow("invalid") << QByteArray("\xc3(") << QVariant();
        QTest::newRow("truncated") << QByteArray("ab\xe2\x82") << QVariant();
    }

    void itemData()
    {
        QFETCH(QByteArray, data);
        QFETCH(QVariant, token);
        const auto got = DeviceTokenKeychain::tokenFromItemData(data);
        QCOMPARE(got.has_value(), token.isValid());
        if (got)
            QCOMPARE(*got, token.toString());
    }

    void fakeStore()
    {
        FakeTokenStore fake;
        QCOMPARE(finishCall(fake.load())->status, TokenRead::Status::absent);
        QVERIFY(finishCall(fake.save(QStringLiteral("t1")))->ok);
        QCOMPARE(finishCall(fake.load())->value(), std::optional<QString>(QStringLiteral("t1")));
        fake.readsUnavailable = true;
        QVERIFY(finishCall(fake.load())->isUnavailable());
        fake.readsUnavailable = false;
        fake.savesFail = true;
        QVERIFY(!finishCall(fake.save(QStringLiteral("t2")))->ok);
        QCOMPARE(fake.stored, std::optional<QString>(QStringLiteral("t1")));
        fake.holdLoads(true);
        // This load starts while "t1" is still stored and is released after the delete. It answers
        // absent, so a held load reads the store on release, not when it was called.
        auto pending = startCall(fake.load());
        QVERIFY(!pending->has_value());
        QCOMPARE(fake.pendingLoads(), 1);
        QVERIFY(finishCall(fake.deleteToken())->ok);
        fake.releaseLoads();
        QTRY_VERIFY(pending->has_value());
        QCOMPARE((*pending)->status, TokenRead::Status::absent);
        // Two plain loads, the unavailable one and the held one: failed and delayed loads count
        // too. The failed save of "t2", in contrast, is not in savedTokens.
        QCOMPARE(fake.loadCount, 4);
        QCOMPARE(fake.savedTokens, QList<QString>{QStringLiteral("t1")});
    }

    // At login the keyring can still be locked: that is "cannot read now",
    // not "no token".
    void lockedKeyringIsUnavailable() // last: it leaves the keyring locked
    {
        QVERIFY(write(QStringLiteral("device-token-locked")).ok);
        // A plain message: QDBusInterface's introspection cache is never freed.
        QDBusMessage lock = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        // The alias path leads to whichever collection is the default one, so the test need not
        // know its name.
        lock << QVariant::fromValue(
            QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/aliases/default"))});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(lock);
        // A reply only shows that the call got through. The read that follows shows that the lock
        // took hold.
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const TokenRead locked = read();
        QCOMPARE(locked.status, TokenRead::Status::unavailable);
        QVERIFY(!locked.error.isEmpty());
        // A save into the locked keyring is reported as failed, not as done.
        const TokenWrite saved = write(QStringLiteral("device-token-other"));
        QVERIFY(!saved.ok);
        QVERIFY(!saved.error.isEmpty());
        // So is a delete that leaves the locked item behind.
        QVERIFY(!erase().ok);
    }
};

QTEST_GUILESS_MAIN(TstDeviceTokenKeychain)
#include "tst_device_token_keychain.moc"
