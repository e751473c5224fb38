#include "signed_image.h"
#include "support/test_env.h"
#include "support/test_main.h"
#include "update/update_verification.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace qbk;
using namespace qbk::test;
using Error = UpdateVerificationError;
using Verdict = UpdateVerifier::SignatureVerdict;
Q_DECLARE_METATYPE(std::optional<qbk::UpdateVerificationError>)
Q_DECLARE_METATYPE(qbk::UpdateVerifier::SignatureVerdict)

namespace {

QString writeFile(const QString &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString hexDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

SigningPolicy testPolicy() { return SigningPolicy{testAnchorPem(), QString::fromLatin1(kTestTeam), QDateTime()}; }

} // namespace

class TestUpdateVerification : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { m_dir = scratchDir(QStringLiteral("update-verification")); }

    void digestAgainstOneShot_data();
    void digestAgainstOneShot();
    void digestOfMissingOrUnreadableFile();
    void refusalTexts();
    void checksumComparison_data();
    void checksumComparison();
    void signatureVerdicts_data();
    void signatureVerdicts();
    void refusalsTurnOnTeamAndAnchor();
    void pagedCodeDirectory();
    void policyWithoutAnchorOrTeamAcceptsNothing();

private:
    QString m_dir;
};

void TestUpdateVerification::digestAgainstOneShot_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("one byte") << qint64(1);
    QTest::newRow("1 MiB - 1") << qint64(1048575);
    QTest::newRow("1 MiB (one read, then an empty one)") << qint64(1048576);
    QTest::newRow("1 MiB + 1 (two reads)") << qint64(1048577);
    QTest::newRow("3 MiB + 17") << qint64(3 * 1048576 + 17);
}

void TestUpdateVerification::digestAgainstOneShot()
{
    QFETCH(qint64, size);
    const QByteArray bytes = imageContent(size, quint32(size));
    const std::optional<QString> digest = UpdateVerifier::sha256Hex(writeFile(m_dir, "f.bin", bytes));
    QVERIFY(digest);
    QCOMPARE(digest->size(), 64);
    QCOMPARE(*digest, hexDigest(bytes));
    if (size == 0)
        QCOMPARE(*digest, u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_qs);
}

void TestUpdateVerification::digestOfMissingOrUnreadableFile()
{
    const QString missing = QDir(m_dir).filePath("missing.dmg");
    QCOMPARE(UpdateVerifier::sha256Hex(missing), std::nullopt);
    QCOMPARE(UpdateVerifier::verifyDownload(missing, hexDigest({}), testPolicy()), Error::checksumMismatch);
    // A folder opens but cannot be read as a file.
    QCOMPARE(UpdateVerifier::sha256Hex(m_dir).value_or(hexDigest({})), hexDigest({}));
}

void TestUpdateVerification::refusalTexts()
{
    QCOMPARE(message(Error::checksumMismatch), u"The download did not match the expected checksum."_qs);
    QCOMPARE(message(Error::notSignedByKnownDeveloper), u"The download is not signed by a known developer."_qs);
    QCOMPARE(message(Error::notSignedByMaker), u"The download is not signed by Quillbrook."_qs);
}

// The digest decides first: lengths, then letters without regard to case.
void TestUpdateVerification::checksumComparison_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<std::optional<Error>>("result");

    const QByteArray signedImage = makeSignedImage(imageContent(5000)).bytes;
    const QString digest = hexDigest(signedImage);
    QTest::newRow("exact") << signedImage << digest << std::optional<Error>();
    QTest::newRow("upper-case expected digest") << signedImage << digest.toUpper() << std::optional<Error>();
    QTest::newRow("one character short") << signedImage << digest.left(63) << std::optional(Error::checksumMismatch);
    QTest::newRow("one character long") << signedImage << digest + u'0' << std::optional(Error::checksumMismatch);
    QTest::newRow("empty expected") << signedImage << QString() << std::optional(Error::checksumMismatch);
    QString other = digest;
    other[10] = other[10] == u'0' ? u'1' : u'0';
    QTest::newRow("one digit differs") << signedImage << other << std::optional(Error::checksumMismatch);
    const QByteArray unsignedImage = imageContent(5000);
    QTest::newRow("unsigned, digest wrong too: checksum first")
        << unsignedImage << digest << std::optional(Error::checksumMismatch);
    QTest::newRow("unsigned, digest right")
        << unsignedImage << hexDigest(unsignedImage) << std::optional(Error::notSignedByKnownDeveloper);
    const QByteArray otherTeam = makeSignedImage(imageContent(5000), Signer::OtherTeam).bytes;
    QTest::newRow("other team, digest wrong: checksum first")
        << otherTeam << digest << std::optional(Error::checksumMismatch);
    QTest::newRow("other team, digest right")
        << otherTeam << hexDigest(otherTeam) << std::optional(Error::notSignedByMaker);
}

void TestUpdateVerification::checksumComparison()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, expected);
    QFETCH(std::optional<Error>, result);
    QCOMPARE(UpdateVerifier::verifyDownload(writeFile(m_dir, "image.dmg", image), expected, testPolicy()), result);
}

void TestUpdateVerification::signatureVerdicts_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<Verdict>("verdict");

    const QByteArray content = imageContent(70000, 7);
    const SignedImage good = makeSignedImage(content);
    QTest::newRow("signed by the team") << good.bytes << Verdict::signedByMaker;
    QTest::newRow("signed by the team, nothing covered")
        << makeSignedImage(QByteArray()).bytes << Verdict::signedByMaker;
    QTest::newRow("another team (OU)") << makeSignedImage(content, Signer::OtherTeam).bytes
                                       << Verdict::notSignedByMaker;
    QTest::newRow("under another root") << makeSignedImage(content, Signer::OtherRoot).bytes
                                        << Verdict::notSignedByMaker;
    QTest::newRow("leaf not for code signing")
        << makeSignedImage(content, Signer::TeamWithoutCodeSigning).bytes << Verdict::notSignedByMaker;
    QTest::newRow("ad hoc (no CMS data)") << makeSignedImage(content, Signer::AdHoc).bytes << Verdict::notSignedByMaker;

    auto patched = [&good](auto edit) {
        QByteArray b = good.bytes;
        edit(b);
        return b;
    };
    const qint64 trailer = good.bytes.size() - 512;
    const qint64 sb = good.signatureOffset;
    const qint64 cd = good.codeDirectoryOffset;
    QTest::newRow("tampered first byte") << patched([](QByteArray &b) { b[0] = char(b[0] ^ 1); })
                                         << Verdict::notSignedByMaker;
    QTest::newRow("tampered last covered byte")
        << patched([&](QByteArray &b) { b[sb - 1] = char(b[sb - 1] ^ 0x80); }) << Verdict::notSignedByMaker;
    QTest::newRow("tampered trailer field (signed through its slot)")
        << patched([&](QByteArray &b) { b[trailer + 20] = char(b[trailer + 20] ^ 1); }) << Verdict::notSignedByMaker;
    QTest::newRow("tampered code hash") << patched([&](QByteArray &b) {
        b[cd + 52 + 23 + 11 + 7 * 32] = char(b[cd + 52 + 23 + 11 + 7 * 32] ^ 1);
    }) << Verdict::notSignedByMaker;
    QTest::newRow("tampered identifier (signed by the CMS)")
        << patched([&](QByteArray &b) { b[cd + 52] = 'x'; }) << Verdict::notSignedByMaker;
    QTest::newRow("tampered CMS signature")
        << patched([&](QByteArray &b) { b[trailer - 10] = char(b[trailer - 10] ^ 1); }) << Verdict::notSignedByMaker;
    QTest::newRow("SHA-1 hash type") << patched([&](QByteArray &b) { b[cd + 37] = 1; }) << Verdict::notSignedByMaker;

    // No code object at all.
    QTest::newRow("no signature") << content << Verdict::noCodeObject;
    QTest::newRow("empty file") << QByteArray() << Verdict::noCodeObject;
    QTest::newRow("trailer truncated") << good.bytes.left(good.bytes.size() - 1) << Verdict::noCodeObject;
    QTest::newRow("trailer only") << good.bytes.right(512) << Verdict::noCodeObject;
    QTest::newRow("trailer magic") << patched([&](QByteArray &b) { b[trailer] = 'K'; }) << Verdict::noCodeObject;
    QTest::newRow("trailer header size") << patched([&](QByteArray &b) { putBe32(b, trailer + 8, 511); })
                                         << Verdict::noCodeObject;
    QTest::newRow("signature offset past the trailer")
        << patched([&](QByteArray &b) { putBe64(b, trailer + 296, quint64(trailer + 1)); }) << Verdict::noCodeObject;
    QTest::newRow("signature offset huge")
        << patched([&](QByteArray &b) { putBe64(b, trailer + 296, ~quint64(0) - 3); }) << Verdict::noCodeObject;
    QTest::newRow("signature size huge") << patched([&](QByteArray &b) { putBe64(b, trailer + 304, ~quint64(0)); })
                                         << Verdict::noCodeObject;
    QTest::newRow("signature size short of the trailer")
        << patched([&](QByteArray &b) { putBe64(b, trailer + 304, quint64(good.signatureSize - 1)); })
        << Verdict::noCodeObject;
    QTest::newRow("signature size zero") << patched([&](QByteArray &b) { putBe64(b, trailer + 304, 0); })
                                         << Verdict::noCodeObject;
    QTest::newRow("superblob magic") << patched([&](QByteArray &b) { putBe32(b, sb, 0xfade0cc1); })
                                     << Verdict::noCodeObject;
    QTest::newRow("superblob length beyond its space")
        << patched([&](QByteArray &b) { putBe32(b, sb + 4, quint32(good.signatureSize + 1)); })
        << Verdict::noCodeObject;
    QTest::newRow("superblob count overflows")
        << patched([&](QByteArray &b) { putBe32(b, sb + 8, 0x20000000); }) << Verdict::noCodeObject;
    QTest::newRow("index entry points outside")
        << patched([&](QByteArray &b) { putBe32(b, sb + 16, quint32(good.signatureSize - 4)); })
        << Verdict::noCodeObject;
    QTest::newRow("index entry points into the index")
        << patched([&](QByteArray &b) { putBe32(b, sb + 16, 8); }) << Verdict::noCodeObject;
    QTest::newRow("no code directory") << patched([&](QByteArray &b) { putBe32(b, sb + 12, 0x5000); })
                                       << Verdict::noCodeObject;
    QTest::newRow("two code directories")
        << patched([&](QByteArray &b) { putBe32(b, sb + 20, 0); }) << Verdict::noCodeObject;
    QTest::newRow("code directory magic")
        << patched([&](QByteArray &b) { putBe32(b, cd, 0xfade0c03); }) << Verdict::noCodeObject;
    QTest::newRow("code directory length beyond the superblob")
        << patched([&](QByteArray &b) { putBe32(b, cd + 4, 0x7fffffff); }) << Verdict::noCodeObject;
    QTest::newRow("hash offset beyond the directory")
        << patched([&](QByteArray &b) { putBe32(b, cd + 16, 0xfffffff0); }) << Verdict::noCodeObject;
    QTest::newRow("special slots before the header")
        << patched([&](QByteArray &b) { putBe32(b, cd + 24, 0x10000000); }) << Verdict::noCodeObject;
    QTest::newRow("code slots do not match the page count")
        << patched([&](QByteArray &b) { putBe32(b, cd + 28, 2); }) << Verdict::noCodeObject;
    QTest::newRow("code limit short of the signature")
        << patched([&](QByteArray &b) { putBe32(b, cd + 32, quint32(sb - 1)); }) << Verdict::noCodeObject;
    QTest::newRow("identifier without end")
        << patched([&](QByteArray &b) { putBe32(b, cd + 20, quint32(good.signatureSize)); }) << Verdict::noCodeObject;
    QTest::newRow("old code directory version")
        << patched([&](QByteArray &b) { putBe32(b, cd + 8, 0x20000); }) << Verdict::noCodeObject;
    QTest::newRow("requirement set magic")
        << patched([&](QByteArray &b) { putBe32(b, good.requirementsOffset, 0xfade0c00); }) << Verdict::noCodeObject;
}

void TestUpdateVerification::signatureVerdicts()
{
    QFETCH(QByteArray, image);
    QFETCH(Verdict, verdict);
    const QString path = writeFile(m_dir, "image.dmg", image);
    QCOMPARE(UpdateVerifier::checkSignature(path, testPolicy()), verdict);
    QCOMPARE(UpdateVerifier::isSignedByMaker(path, testPolicy()), verdict == Verdict::signedByMaker);
}

// The refusals above turn on the one thing each row changes.
void TestUpdateVerification::refusalsTurnOnTeamAndAnchor()
{
    const QByteArray content = imageContent(2000, 5);
    const QString other = writeFile(m_dir, "other.dmg", makeSignedImage(content, Signer::OtherTeam).bytes);
    QCOMPARE(UpdateVerifier::checkSignature(other, SigningPolicy{testAnchorPem(), QString::fromLatin1(kOtherTeam), {}}),
             Verdict::signedByMaker);
    const QString root = writeFile(m_dir, "root.dmg", makeSignedImage(content, Signer::OtherRoot).bytes);
    QCOMPARE(UpdateVerifier::checkSignature(root, SigningPolicy{otherRootPem(), QString::fromLatin1(kTestTeam), {}}),
             Verdict::signedByMaker);
    // Both anchors trusted: the team's image under either root passes.
    const SigningPolicy both{testAnchorPem() + otherRootPem(), QString::fromLatin1(kTestTeam), {}};
    QCOMPARE(UpdateVerifier::checkSignature(root, both), Verdict::signedByMaker);
}

void TestUpdateVerification::pagedCodeDirectory()
{
    const QByteArray content = imageContent(3 * 4096 + 5, 3);
    SignedImage paged = makeSignedImage(content, Signer::Team, 12);
    QCOMPARE(UpdateVerifier::checkSignature(writeFile(m_dir, "p.dmg", paged.bytes), testPolicy()),
             Verdict::signedByMaker);
    paged.bytes[3 * 4096 + 2] = char(paged.bytes[3 * 4096 + 2] ^ 1); // inside the short last page
    QCOMPARE(UpdateVerifier::checkSignature(writeFile(m_dir, "p.dmg", paged.bytes), testPolicy()),
             Verdict::notSignedByMaker);
}

void TestUpdateVerification::policyWithoutAnchorOrTeamAcceptsNothing()
{
    const QString path = writeFile(m_dir, "image.dmg", makeSignedImage(imageContent(100)).bytes);
    QCOMPARE(UpdateVerifier::checkSignature(path, SigningPolicy{{}, QString::fromLatin1(kTestTeam), {}}),
             Verdict::notSignedByMaker);
    QCOMPARE(UpdateVerifier::checkSignature(path, SigningPolicy{testAnchorPem(), u"QBKTEST12"_qs, {}}),
             Verdict::notSignedByMaker);
    QCOMPARE(UpdateVerifier::checkSignature(path, SigningPolicy{testAnchorPem(), u"QBKTEST1234"_qs, {}}),
             Verdict::notSignedByMaker);
    // Certificates outside their validity at the policy's time.
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(60);
    QCOMPARE(
        UpdateVerifier::checkSignature(path, SigningPolicy{testAnchorPem(), QString::fromLatin1(kTestTeam), later}),
        Verdict::notSignedByMaker);
}

QTEST_GUILESS_MAIN(TestUpdateVerification)
#include "tst_update_verification.moc"
