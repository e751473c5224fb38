/*
 * Runs the update verifier over generated disk images and two real fixtures and compares its
 * verdicts, digests and refusal texts with expected ones. Table functions build image bytes,
 * mostly by signing content with makeSignedImage() and then changing one thing. The matching test
 * writes those bytes into a scratch folder and passes the path to UpdateVerifier, together with a
 * policy of anchor, team and time. The bare real signature goes straight to the parsing and
 * checking functions instead. Two kinds of result occur: a Verdict from the signature check alone,
 * and an optional Error from the whole download check, where an empty optional means accepted.
 */
#include "signed_image.h"
#include "support/test_env.h"
#include "support/test_main.h"
#include "update/byte_source.h"
#include "update/code_signature_cms.h"
#include "update/image_signature.h"
#include "update/update_verification.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QtEndian>

#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

using namespace qbk;
using namespace qbk::test;
using Error = UpdateVerificationError;
using Verdict = UpdateVerifier::SignatureVerdict;
// Test tables carry these types through Qt's meta-type system. The macro specialises a Qt
// template, so it stands at global scope, outside the anonymous namespace, with fully qualified
// names and ahead of the first table that uses the types.
Q_DECLARE_METATYPE(std::optional<qbk::UpdateVerificationError>)
Q_DECLARE_METATYPE(qbk::UpdateVerifier::SignatureVerdict)

namespace {

// The file is closed when `f` goes out of scope, before the caller hands the path to the verifier.
// Truncating lets a test reuse one name for shorter content without old bytes staying at the end,
// where the verifier looks for the trailer.
QString writeFile(const QString &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    // Ends the whole run rather than one test: a partly written image would be refused for a
    // reason the row does not mean.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString hexDigest(const QByteArray &bytes)
{
    // The result is 64 lower-case characters. For no bytes it is still a full digest, not an empty
    // string, and digestOfMissingOrUnreadableFile() relies on that.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The null time makes the verifier judge by the clock's now, so generated certificates have to be
// valid while the test runs.
SigningPolicy testPolicy() { return SigningPolicy{testAnchorPem(), QString::fromLatin1(kTestTeam), QDateTime()}; }

QByteArray fixture(const char *name)
{
    // The folder is a string literal macro that the build has to define, joined to the slash at
    // compile time. A missing fixture ends the run, so it can't pass for a skipped test.
    QFile f(QStringLiteral(QBK_UPDATE_FIXTURES "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

// The real signature: a Developer ID signature of a released program.
const char kRealTeam[] = "7FRXF46ZSN";
// A signature blob alone, with neither the program it covers nor a trailer. It therefore goes to
// parseSignatureBlob() and checkSignatureBlob(), not to the functions that expect an image.
QByteArray realSignature() { return fixture("bun-1.4.4-darwin-aarch64.signature"); }
QByteArray realAnchor() { return fixture("apple-root-ca.pem"); }
// Long after its certificates expire: the timestamp decides.
const QDateTime kFarFuture(QDate(2040, 1, 1), QTime(0, 0), QTimeZone::utc());

// The real disk image: a development signature without a timestamp token,
// its leaf valid from 2023-12-20 to 2024-12-19.
const char kImageTeam[] = "WZX9877Q59";
QByteArray realImage() { return fixture("license-signed.dmg"); }
// Without a timestamp token the policy's time decides, so tests that accept the real image need
// this fixed moment. With the clock's time they would be refused.
const QDateTime kInsideLeafLife(QDate(2024, 6, 1), QTime(0, 0), QTimeZone::utc());

// The certificates of a DER CMS, owned by the caller.
STACK_OF(X509) * certificatesOf(const QByteArray &der)
{
    // The BIO reads `der` in place, so the array has to outlive it. CMS_get1_certs() takes its own
    // reference to each certificate, which is why the stack stays valid after the CMS is freed.
    // Callers release it with sk_X509_pop_free(). Data that doesn't parse gives a null stack, for
    // which sk_X509_num() returns -1, so loops over it run zero times.
    BIO *in = BIO_new_mem_buf(der.constData(), int(der.size()));
    CMS_ContentInfo *cms = d2i_CMS_bio(in, nullptr);
    STACK_OF(X509) *certs = cms ? CMS_get1_certs(cms) : nullptr;
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    return certs;
}

// The CMS of the real image's signature.
QByteArray realImageCms()
{
    MemoryByteSource image(realImage());
    const std::optional<ImageSignature> sig = parseImageSignature(image);
    // Empty both when the image does not parse and when its signature carries no CMS.
    // certificatesOf() then yields null, and rootOfRealImage() returns an empty PEM.
    return sig && sig->blob.cms ? *sig->blob.cms : QByteArray();
}

// The self-issued certificate of the real image's CMS (its root), as PEM.
QByteArray rootOfRealImage()
{
    STACK_OF(X509) *certs = certificatesOf(realImageCms());
    QByteArray pem;
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        X509 *cert = sk_X509_value(certs, i);
        // Passing the certificate as its own issuer matches its names and key identifiers without
        // verifying a signature. That the root found this way is the vendor's is shown separately,
        // by the fingerprint comparison in realDiskImageIsADevelopmentSignature().
        if (X509_check_issued(cert, cert) != X509_V_OK)
            continue;
        BIO *out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, cert);
        char *data = nullptr;
        // `data` points into the BIO's own buffer, so the bytes are copied into `pem` before the
        // BIO is freed.
        const long n = BIO_get_mem_data(out, &data);
        pem = QByteArray(data, int(n));
        BIO_free(out);
    }
    sk_X509_pop_free(certs, X509_free);
    return pem;
}

// The SHA-256 of the DER of the first certificate in `pem`, in hexadecimal.
QByteArray fingerprintOf(const QByteArray &pem)
{
    BIO *in = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509 *cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    unsigned char *der = nullptr;
    // Because `der` starts as null, OpenSSL allocates the buffer itself and leaves `der` at its
    // start. The buffer is then ours to release with OPENSSL_free(). A PEM that doesn't parse
    // gives n = 0 and an empty result, which can't equal a real fingerprint.
    const int n = cert ? i2d_X509(cert, &der) : 0;
    const QByteArray out = n > 0
        ? QCryptographicHash::hash(QByteArray(reinterpret_cast<const char *>(der), n), QCryptographicHash::Sha256)
              .toHex()
        : QByteArray();
    OPENSSL_free(der);
    X509_free(cert);
    BIO_free(in);
    return out;
}
// Lower case, as toHex() writes it: the comparison is byte by byte and does not fold case.
const QByteArray kAppleRootFingerprint = "b0b1730ecbc7ff4505142c49f1295e6eda6bcaed7e2c68c5be91b5a11001f024";

SignOptions options(Signer signer)
{
    SignOptions o;
    o.signer = signer;
    return o;
}

// Options for an image with two code directories: SHA-1 in slot 0 and SHA-256 in `alternateSlot`.
// `attest` chooses which attributes of the CMS vouch for the second directory: the plist, the hash
// pairs, both, none, or hash pairs with a wrong value.
SignOptions sha1AndSha256(Attest attest, quint32 alternateSlot = 0x1000)
{
    SignOptions o;
    o.sha1Primary = true;
    o.attest = attest;
    o.alternateSlot = alternateSlot;
    return o;
}

} // namespace

// Qt Test pairs slots by name: a slot ending in _data fills the table, and the slot without that
// ending runs once for each row. Renaming one of a pair without the other leaves the test without
// its table.
class TestUpdateVerification : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each row of a table, but after
    // the _data function has run. Tables therefore can't use m_dir; they hold bytes, and the test
    // writes the file.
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
    void formatRows_data();
    void formatRows();
    void vendorMarkers_data();
    void vendorMarkers();
    void timestamps_data();
    void timestamps();
    void realSignatureIsADeveloperIdChain();
    void realSignatureAccepted();
    void realSignatureRefusals_data();
    void realSignatureRefusals();
    void realDiskImageIsADevelopmentSignature();
    void realDiskImage_data();
    void realDiskImage();

private:
    QString m_dir;
};

// The sizes sit on both sides of 1 MiB, where the row names place the end of a read. An error in
// the loop would show as a lost or doubled block. The last one, 3145745 bytes, leaves 17 bytes
// after three full blocks.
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
    // An exact comparison, so it also settles that the verifier's digest is in lower case.
    QCOMPARE(*digest, hexDigest(bytes));
    // The check above compares two computations; this one pins the digest of no input to a fixed
    // value that does not depend on either of them.
    if (size == 0)
        QCOMPARE(*digest, u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_qs);
}

// A file that can't be read has no digest, which must stay distinct from the digest of an empty
// file. For a folder two outcomes pass, no digest or that of zero bytes, because value_or() turns
// the first into the second.
void TestUpdateVerification::digestOfMissingOrUnreadableFile()
{
    const QString missing = QDir(m_dir).filePath("missing.dmg");
    QCOMPARE(UpdateVerifier::sha256Hex(missing), std::nullopt);
    // The expected digest is that of zero bytes. If a missing file were taken for an empty one,
    // the checksum would match and the signature check would answer instead, so checksumMismatch
    // shows that the missing file itself is refused.
    QCOMPARE(UpdateVerifier::verifyDownload(missing, hexDigest({}), testPolicy()), Error::checksumMismatch);
    // A folder opens but cannot be read as a file.
    QCOMPARE(UpdateVerifier::sha256Hex(m_dir).value_or(hexDigest({})), hexDigest({}));
}

// Pins the exact wording for each error, so a change to a text has to be made here too.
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
    // An empty optional means the download is accepted. Qt Test wants each streamed value to have
    // exactly its column's type, which is why the rows wrap the bare Error values in
    // std::optional.
    QTest::addColumn<std::optional<Error>>("result");

    const QByteArray signedImage = makeSignedImage(imageContent(5000)).bytes;
    const QString digest = hexDigest(signedImage);
    QTest::newRow("exact") << signedImage << digest << std::optional<Error>();
    QTest::newRow("upper-case expected digest") << signedImage << digest.toUpper() << std::optional<Error>();
    // The first 63 characters are all right, so this row would pass if the comparison stopped at
    // the shorter string. The next row tries the same from the other side, with 65 characters.
    QTest::newRow("one character short") << signedImage << digest.left(63) << std::optional(Error::checksumMismatch);
    QTest::newRow("one character long") << signedImage << digest + u'0' << std::optional(Error::checksumMismatch);
    QTest::newRow("empty expected") << signedImage << QString() << std::optional(Error::checksumMismatch);
    QString other = digest;
    // Picks a digit that differs from the present one whatever the digest is: '0' becomes '1', and
    // anything else, such as 'a', becomes '0'. The length stays 64, so the value alone causes the
    // refusal.
    other[10] = other[10] == u'0' ? u'1' : u'0';
    QTest::newRow("one digit differs") << signedImage << other << std::optional(Error::checksumMismatch);
    const QByteArray unsignedImage = imageContent(5000);
    // `digest` belongs to the signed image, so this file fails both checks, and the error returned
    // tells which check ran first. With its own digest, in the next row, the same file gets as far
    // as the signature check.
    QTest::newRow("unsigned, digest wrong too: checksum first")
        << unsignedImage << digest << std::optional(Error::checksumMismatch);
    QTest::newRow("unsigned, digest right")
        << unsignedImage << hexDigest(unsignedImage) << std::optional(Error::notSignedByKnownDeveloper);
    const QByteArray otherTeam = makeSignedImage(imageContent(5000), Signer::OtherTeam).bytes;
    QTest::newRow("other team, digest wrong: checksum first")
        << otherTeam << digest << std::optional(Error::checksumMismatch);
    // The image carries a signature, only not the maker's, so the error differs from that of the
    // unsigned image above.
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

// The rows divide by verdict. A file whose structure can be read but whose hashes, signature,
// certificates or team do not hold is notSignedByMaker. A file whose trailer, superblob or code
// directory breaks the format is noCodeObject. A row therefore also fixes the stage at which the
// verifier gives up.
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

    // Each edit works on a fresh copy, so `good` stays intact and a row differs from the accepted
    // image in that one change.
    auto patched = [&good](auto edit) {
        QByteArray b = good.bytes;
        edit(b);
        return b;
    };
    // The three offsets count from the start of the file: the trailer is its last 512 bytes, `sb`
    // is where the superblob begins and the covered bytes end, and `cd` is the code directory
    // inside the superblob.
    const qint64 trailer = good.bytes.size() - 512;
    const qint64 sb = good.signatureOffset;
    const qint64 cd = good.codeDirectoryOffset;
    // XOR with 1 changes the byte whatever its value, where assigning a constant might leave it as
    // it was.
    QTest::newRow("tampered first byte") << patched([](QByteArray &b) { b[0] = char(b[0] ^ 1); })
                                         << Verdict::notSignedByMaker;
    // The last byte before the signature catches a hash range that ends one byte early.
    QTest::newRow("tampered last covered byte")
        << patched([&](QByteArray &b) { b[sb - 1] = char(b[sb - 1] ^ 0x80); }) << Verdict::notSignedByMaker;
    // The trailer comes after the signature, outside the bytes the code slots cover. A change
    // there is noticed only through the slot that holds the trailer's own hash.
    QTest::newRow("tampered trailer field (signed through its slot)")
        << patched([&](QByteArray &b) { b[trailer + 20] = char(b[trailer + 20] ^ 1); }) << Verdict::notSignedByMaker;
    // The offset adds up to 310 bytes into the code directory and rests on the layout
    // makeSignedImage() writes. If the strings or slots in front of the hashes change there, this
    // sum has to follow.
    QTest::newRow("tampered code hash") << patched([&](QByteArray &b) {
        b[cd + 52 + 23 + 11 + 7 * 32] = char(b[cd + 52 + 23 + 11 + 7 * 32] ^ 1);
    }) << Verdict::notSignedByMaker;
    // The identifier takes no part in hashing the content, but the CMS signs the directory's bytes
    // as a whole. Overwriting one letter keeps the length, so the directory still parses.
    QTest::newRow("tampered identifier (signed by the CMS)")
        << patched([&](QByteArray &b) { b[cd + 52] = 'x'; }) << Verdict::notSignedByMaker;
    QTest::newRow("tampered CMS signature")
        << patched([&](QByteArray &b) { b[trailer - 10] = char(b[trailer - 10] ^ 1); }) << Verdict::notSignedByMaker;
    QTest::newRow("SHA-1 hash type") << patched([&](QByteArray &b) { b[cd + 37] = 1; }) << Verdict::notSignedByMaker;
    QTest::newRow("CMS names a digest nobody knows") << patched([&](QByteArray &b) {
        // This is the object identifier in DER: a tag, the length 9 and nine bytes of value, 11
        // bytes in all. Changing the last byte keeps the length right, so the CMS still parses but
        // names an unknown algorithm.
        const QByteArray sha256Oid = QByteArray::fromHex("0609608648016503040201");
        const qsizetype at = b.indexOf(sha256Oid, sb);
        b[at + sha256Oid.size() - 1] = char(0x7f);
    }) << Verdict::notSignedByMaker;

    // No code object at all.
    QTest::newRow("no signature") << content << Verdict::noCodeObject;
    QTest::newRow("empty file") << QByteArray() << Verdict::noCodeObject;
    // With one byte gone, the last 512 bytes no longer start at the trailer's magic.
    QTest::newRow("trailer truncated") << good.bytes.left(good.bytes.size() - 1) << Verdict::noCodeObject;
    // The trailer itself is whole here, but the signature offset in it points past the end of a
    // 512 byte file.
    QTest::newRow("trailer only") << good.bytes.right(512) << Verdict::noCodeObject;
    QTest::newRow("trailer magic") << patched([&](QByteArray &b) { b[trailer] = 'K'; }) << Verdict::noCodeObject;
    QTest::newRow("trailer header size") << patched([&](QByteArray &b) { putBe32(b, trailer + 8, 511); })
                                         << Verdict::noCodeObject;
    // The signature would begin one byte inside the trailer.
    QTest::newRow("signature offset past the trailer")
        << patched([&](QByteArray &b) { putBe64(b, trailer + 296, quint64(trailer + 1)); }) << Verdict::noCodeObject;
    // The offset is 2^64 - 4, so an unchecked sum of offset and size wraps round: plus 8 it would
    // be 4, which looks like a valid end.
    QTest::newRow("signature offset huge")
        << patched([&](QByteArray &b) { putBe64(b, trailer + 296, ~quint64(0) - 3); }) << Verdict::noCodeObject;
    // The size is 2^64 - 1. Added to the offset in 64 bits it gives the offset minus one, so a
    // check of the sum alone would let it through.
    QTest::newRow("signature size huge") << patched([&](QByteArray &b) { putBe64(b, trailer + 304, ~quint64(0)); })
                                         << Verdict::noCodeObject;
    // The signature has to end exactly where the trailer begins; one byte less leaves a gap that
    // neither of them accounts for.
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
    // An index entry takes 8 bytes, a type and an offset. 0x20000000 of them make 2^32 bytes,
    // which is 0 in 32 bits, so the index would seem to fit.
    QTest::newRow("superblob count overflows")
        << patched([&](QByteArray &b) { putBe32(b, sb + 8, 0x20000000); }) << Verdict::noCodeObject;
    // The second word of the first index entry is its offset. Here it leaves four bytes to the end
    // of the superblob, too few for a blob's magic and length, which take eight.
    QTest::newRow("index entry points outside")
        << patched([&](QByteArray &b) { putBe32(b, sb + 16, quint32(good.signatureSize - 4)); })
        << Verdict::noCodeObject;
    // Offset 8 is the superblob's own count field, so the blob would overlap the header and the
    // index.
    QTest::newRow("index entry points into the index")
        << patched([&](QByteArray &b) { putBe32(b, sb + 16, 8); }) << Verdict::noCodeObject;
    // Retypes the first entry, so no entry names slot 0 any more. The next row does the reverse:
    // it gives the second entry type 0 as well, and the choice of the primary directory becomes
    // ambiguous.
    QTest::newRow("no code directory") << patched([&](QByteArray &b) { putBe32(b, sb + 12, 0x5000); })
                                       << Verdict::noCodeObject;
    QTest::newRow("two code directories")
        << patched([&](QByteArray &b) { putBe32(b, sb + 20, 0); }) << Verdict::noCodeObject;
    QTest::newRow("code directory magic")
        << patched([&](QByteArray &b) { putBe32(b, cd, 0xfade0c03); }) << Verdict::noCodeObject;
    QTest::newRow("code directory length beyond the superblob")
        << patched([&](QByteArray &b) { putBe32(b, cd + 4, 0x7fffffff); }) << Verdict::noCodeObject;
    // In 32 bits, 0xfffffff0 plus one hash of 32 bytes is 0x10, so the end of the hashes would
    // seem to lie inside the directory.
    QTest::newRow("hash offset beyond the directory")
        << patched([&](QByteArray &b) { putBe32(b, cd + 16, 0xfffffff0); }) << Verdict::noCodeObject;
    // Special slots are stored before the hash offset, counting backwards. 0x10000000 of them at
    // 32 bytes make 2^33, which is 0 in 32 bits, so the subtraction has to be done in a wider
    // type.
    QTest::newRow("special slots before the header")
        << patched([&](QByteArray &b) { putBe32(b, cd + 24, 0x10000000); }) << Verdict::noCodeObject;
    QTest::newRow("code slots do not match the page count")
        << patched([&](QByteArray &b) { putBe32(b, cd + 28, 2); }) << Verdict::noCodeObject;
    // The last byte before the signature would then be covered by no hash, so the limit has to
    // equal the signature's offset.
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
    // The short form has to be true for signedByMaker alone; both kinds of refusal give false.
    QCOMPARE(UpdateVerifier::isSignedByMaker(path, testPolicy()), verdict == Verdict::signedByMaker);
}

// The refusals above turn on the one thing each row changes.
void TestUpdateVerification::refusalsTurnOnTeamAndAnchor()
{
    // The counterpart of the refusals in signatureVerdicts(): images by the same signers pass once
    // the policy names their team or their root. Without this, those rows could be refused for
    // some unrelated defect in the generated image.
    const QByteArray content = imageContent(2000, 5);
    const QString other = writeFile(m_dir, "other.dmg", makeSignedImage(content, Signer::OtherTeam).bytes);
    QCOMPARE(UpdateVerifier::checkSignature(other, SigningPolicy{testAnchorPem(), QString::fromLatin1(kOtherTeam), {}}),
             Verdict::signedByMaker);
    const QString root = writeFile(m_dir, "root.dmg", makeSignedImage(content, Signer::OtherRoot).bytes);
    QCOMPARE(UpdateVerifier::checkSignature(root, SigningPolicy{otherRootPem(), QString::fromLatin1(kTestTeam), {}}),
             Verdict::signedByMaker);
    // Both anchors trusted: the team's image under either root passes.
    const SigningPolicy both{testAnchorPem() + otherRootPem(), QString::fromLatin1(kTestTeam), {}};
    // The anchor text may hold several PEM certificates one after another. The root that matters
    // here comes second, so reading just the first would fail this check.
    QCOMPARE(UpdateVerifier::checkSignature(root, both), Verdict::signedByMaker);
}

void TestUpdateVerification::pagedCodeDirectory()
{
    // A page size of 2^12 = 4096 makes 12293 bytes into three full pages and one of 5 bytes, so
    // the last hash covers a short page.
    const QByteArray content = imageContent(3 * 4096 + 5, 3);
    SignedImage paged = makeSignedImage(content, Signer::Team, 12);
    QCOMPARE(UpdateVerifier::checkSignature(writeFile(m_dir, "p.dmg", paged.bytes), testPolicy()),
             Verdict::signedByMaker);
    // Index 12290 is the third byte of that last page. A verifier that hashed full pages only
    // would miss the change.
    paged.bytes[3 * 4096 + 2] = char(paged.bytes[3 * 4096 + 2] ^ 1); // inside the short last page
    QCOMPARE(UpdateVerifier::checkSignature(writeFile(m_dir, "p.dmg", paged.bytes), testPolicy()),
             Verdict::notSignedByMaker);
}

void TestUpdateVerification::policyWithoutAnchorOrTeamAcceptsNothing()
{
    // The default image is one that testPolicy() accepts, so the refusals below come from the
    // policy alone.
    const QString path = writeFile(m_dir, "image.dmg", makeSignedImage(imageContent(100)).bytes);
    QCOMPARE(UpdateVerifier::checkSignature(path, SigningPolicy{{}, QString::fromLatin1(kTestTeam), {}}),
             Verdict::notSignedByMaker);
    // Team names of nine and eleven characters, one fewer and one more than the ten of the real
    // teams above. Neither may match the image's team as a prefix or in any other partial way.
    QCOMPARE(UpdateVerifier::checkSignature(path, SigningPolicy{testAnchorPem(), u"QBKTEST12"_qs, {}}),
             Verdict::notSignedByMaker);
    QCOMPARE(UpdateVerifier::checkSignature(path, SigningPolicy{testAnchorPem(), u"QBKTEST1234"_qs, {}}),
             Verdict::notSignedByMaker);
    // Certificates outside their validity at the policy's time.
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(60);
    // The default image has no timestamp token, so the policy's time applies, and 60 days from now
    // is past the life of the generated certificates.
    QCOMPARE(
        UpdateVerifier::checkSignature(path, SigningPolicy{testAnchorPem(), QString::fromLatin1(kTestTeam), later}),
        Verdict::notSignedByMaker);
}

// The format's exact rules, on generated signatures.
void TestUpdateVerification::formatRows_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<Verdict>("verdict");
    const QByteArray content = imageContent(9000, 21);
    auto signedWith = [&](SignOptions o) { return makeSignedImage(content, o).bytes; };

    QTest::newRow("SHA-1 in slot 0, SHA-256 in 0x1000, both attributes")
        << signedWith(sha1AndSha256(Attest::Both)) << Verdict::signedByMaker;
    // The highest slot still read as an alternate code directory; the row with 0x1005 below is the
    // first beyond it.
    QTest::newRow("SHA-256 in 0x1004") << signedWith(sha1AndSha256(Attest::Both, 0x1004)) << Verdict::signedByMaker;
    QTest::newRow("attested by the plist only")
        << signedWith(sha1AndSha256(Attest::TruncatedOnly)) << Verdict::signedByMaker;
    QTest::newRow("attested by the hash pairs only")
        << signedWith(sha1AndSha256(Attest::FullOnly)) << Verdict::signedByMaker;
    // The CMS signs the primary directory, here the SHA-1 one. Without an attribute that names it,
    // nothing ties the SHA-256 directory to the signature, and SHA-1 alone is not accepted.
    QTest::newRow("SHA-256 directory not attested")
        << signedWith(sha1AndSha256(Attest::None)) << Verdict::notSignedByMaker;
    QTest::newRow("hash pairs name another SHA-256 hash")
        << signedWith(sha1AndSha256(Attest::WrongFull)) << Verdict::notSignedByMaker;
    // The SHA-256 directory is present and attested, but its slot is not looked at, so the
    // verifier sees nothing stronger than SHA-1.
    QTest::newRow("SHA-256 directory in 0x1005 (not an alternate slot): SHA-1 only")
        << signedWith(sha1AndSha256(Attest::Both, 0x1005)) << Verdict::notSignedByMaker;

    SignOptions o;
    o.trailerVersion = 3;
    QTest::newRow("trailer version 3") << signedWith(o) << Verdict::noCodeObject;
    // Resets the options first, or the trailer version of the row before would carry over and
    // decide this one.
    o = {};
    o.team = QByteArray(kOtherTeam);
    QTest::newRow("directory names another team than the leaf's OU") << signedWith(o) << Verdict::notSignedByMaker;
    o.team = QByteArray();
    // The leaf's organizational unit settles the team. The directory's own field may be absent,
    // but as the row before shows, it must not contradict the leaf.
    QTest::newRow("directory names no team") << signedWith(o) << Verdict::signedByMaker;
    for (const quint32 version : {0x20300u, 0x20400u, 0x20500u, 0x20600u}) {
        o = {};
        o.codeDirectoryVersion = version;
        QTest::addRow("version %x", version) << signedWith(o) << Verdict::signedByMaker;
    }
    // Versions outside the known ones are refused even when just above the newest, because their
    // headers may have fields this parser does not know.
    for (const quint32 version : {0x20601u, 0x20700u, 0x30000u}) {
        o = {};
        o.codeDirectoryVersion = version;
        QTest::addRow("unknown version %x", version) << signedWith(o) << Verdict::noCodeObject;
    }
    // An offset inside the header of its version: 0x20500's is 96 bytes.
    o = {};
    o.codeDirectoryVersion = 0x20500;
    SignedImage v5 = makeSignedImage(content, o);
    // 90 lies beyond 52, where the identifier starts in the default images, so a check against the
    // shortest header would let it pass. Against this version's 96 bytes it fails.
    putBe32(v5.bytes, v5.codeDirectoryOffset + 20, 90);
    QTest::newRow("identifier inside the 0x20500 header") << v5.bytes << Verdict::noCodeObject;
    o.codeDirectoryVersion = 0x20600;
    SignedImage v6 = makeSignedImage(content, o);
    // Counted from the directory's start, 104 is the very field the next line fills, so the
    // linkage would overlap the header that describes it.
    putBe32(v6.bytes, v6.codeDirectoryOffset + 100, 104); // linkage inside the header
    putBe32(v6.bytes, v6.codeDirectoryOffset + 104, 4);
    QTest::newRow("linkage inside the 0x20600 header") << v6.bytes << Verdict::noCodeObject;
    // The superblob's own length is the size the trailer gives.
    SignedImage shorter = makeSignedImage(content);
    // signatureVerdicts() has the length one byte too long; here it is eight too short. Together
    // they require equality, not just an upper bound.
    putBe32(shorter.bytes, shorter.signatureOffset + 4, quint32(shorter.signatureSize - 8));
    QTest::newRow("superblob shorter than the trailer says") << shorter.bytes << Verdict::noCodeObject;
}

void TestUpdateVerification::formatRows()
{
    QFETCH(QByteArray, image);
    QFETCH(Verdict, verdict);
    QCOMPARE(UpdateVerifier::checkSignature(writeFile(m_dir, "image.dmg", image), testPolicy()), verdict);
}

// The vendor's markers are critical extensions OpenSSL does not handle:
// those under the leaf arc on the leaf and under the intermediate arc
// above it are accepted, nothing else.
void TestUpdateVerification::vendorMarkers_data()
{
    // The two lists hold the object identifiers put on the certificates as critical extensions. An
    // empty list leaves that certificate plain.
    QTest::addColumn<QByteArrayList>("leaf");
    QTest::addColumn<QByteArrayList>("intermediate");
    QTest::addColumn<Verdict>("verdict");
    const QByteArray developerId = "1.2.840.113635.100.6.1.13";
    const QByteArray developerIdCa = "1.2.840.113635.100.6.2.6";
    const QByteArray foreign = "1.3.6.1.4.1.55555.1";
    QTest::newRow("Developer ID leaf and intermediate")
        << QByteArrayList{developerId} << QByteArrayList{developerIdCa} << Verdict::signedByMaker;
    QTest::newRow("development leaf (both its markers), plain intermediate")
        << QByteArrayList{"1.2.840.113635.100.6.1.2", "1.2.840.113635.100.6.1.12"} << QByteArrayList()
        << Verdict::signedByMaker;
    // An identifier is accepted at any depth below the arc, not just directly under it.
    QTest::newRow("a marker deeper in the leaf arc")
        << QByteArrayList{"1.2.840.113635.100.6.1.25.1"} << QByteArrayList() << Verdict::signedByMaker;
    // Markers are permitted, not required: a chain without one on the leaf still passes.
    QTest::newRow("intermediate marker, plain leaf")
        << QByteArrayList() << QByteArrayList{"1.2.840.113635.100.6.2.1"} << Verdict::signedByMaker;
    // The leaf is in order here. The chain fails because a leaf marker counts for nothing on the
    // certificate above it; the next row shows the same the other way round.
    QTest::newRow("a leaf marker on the intermediate")
        << QByteArrayList{developerId} << QByteArrayList{developerId} << Verdict::notSignedByMaker;
    QTest::newRow("an intermediate marker on the leaf")
        << QByteArrayList{developerIdCa} << QByteArrayList{developerIdCa} << Verdict::notSignedByMaker;
    // The arc without a further number names no marker, so a match needs at least one more
    // component.
    QTest::newRow("the leaf arc itself") << QByteArrayList{"1.2.840.113635.100.6.1"} << QByteArrayList()
                                         << Verdict::notSignedByMaker;
    // Compared as text, "...6.11.1" begins with "...6.1". The match therefore has to include the
    // dot that ends the arc's last number.
    QTest::newRow("an arc whose digits begin like the leaf arc's")
        << QByteArrayList{"1.2.840.113635.100.6.11.1"} << QByteArrayList() << Verdict::notSignedByMaker;
    QTest::newRow("another arc of the vendor")
        << QByteArrayList{"1.2.840.113635.100.6.3.1"} << QByteArrayList() << Verdict::notSignedByMaker;
    // A permitted marker doesn't excuse its neighbours: one unknown critical extension refuses the
    // chain, though both markers are right.
    QTest::newRow("markers and a foreign critical extension on the leaf")
        << QByteArrayList{developerId, foreign} << QByteArrayList{developerIdCa} << Verdict::notSignedByMaker;
    QTest::newRow("markers and a foreign critical extension on the intermediate")
        << QByteArrayList{developerId} << QByteArrayList{developerIdCa, foreign} << Verdict::notSignedByMaker;
    QTest::newRow("a foreign critical extension alone")
        << QByteArrayList{foreign} << QByteArrayList() << Verdict::notSignedByMaker;
}

void TestUpdateVerification::vendorMarkers()
{
    QFETCH(QByteArrayList, leaf);
    QFETCH(QByteArrayList, intermediate);
    QFETCH(Verdict, verdict);
    SignOptions o;
    o.leafCritical = leaf;
    o.intermediateCritical = intermediate;
    const QByteArray image = makeSignedImage(imageContent(3000, 2), o).bytes;
    QCOMPARE(UpdateVerifier::checkSignature(writeFile(m_dir, "image.dmg", image), testPolicy()), verdict);
}

// With a valid timestamp token the chain is judged when the signature was
// made; without one (or with one that does not hold), at the policy's time.
void TestUpdateVerification::timestamps_data()
{
    // Signer and timestamp kind travel as int and are cast back to their enums in timestamps().
    QTest::addColumn<int>("signer");
    QTest::addColumn<int>("timestamp");
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<QDateTime>("policyTime");
    QTest::addColumn<Verdict>("verdict");
    const QDateTime now; // the clock's
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(60);
    const int expired = int(Signer::ExpiredTeam);
    const int team = int(Signer::Team);
    QTest::newRow("expired leaf, no token") << expired << int(Timestamp::None) << 0 << now << Verdict::notSignedByMaker;
    // The expired leaf was still valid 45 days ago and no longer so 10 days ago. This row and the
    // next differ only in that number, so the token's time alone turns the verdict.
    QTest::newRow("expired leaf, stamped while valid")
        << expired << int(Timestamp::Valid) << 45 << now << Verdict::signedByMaker;
    QTest::newRow("expired leaf, stamped after it expired")
        << expired << int(Timestamp::Valid) << 10 << now << Verdict::notSignedByMaker;
    // Keeps the 45 days of the accepted row, so the refusal comes from the token. One that does
    // not hold is treated as absent, and the leaf is judged at the policy's time, when it has
    // expired.
    QTest::newRow("expired leaf, token of another root's authority")
        << expired << int(Timestamp::OtherRoot) << 45 << now << Verdict::notSignedByMaker;
    QTest::newRow("expired leaf, token over another signature")
        << expired << int(Timestamp::OtherImprint) << 45 << now << Verdict::notSignedByMaker;
    // The leaf will have expired in 60 days, as the next row shows, so acceptance proves that the
    // token's time is used in place of the policy's.
    QTest::newRow("valid leaf, stamped now, judged in 60 days")
        << team << int(Timestamp::Valid) << 0 << later << Verdict::signedByMaker;
    QTest::newRow("valid leaf, no token, judged in 60 days")
        << team << int(Timestamp::None) << 0 << later << Verdict::notSignedByMaker;
    // The leaf is valid now but was issued less than 45 days ago. A token that holds is binding
    // even when the policy's time would have given a better answer.
    QTest::newRow("valid leaf, stamped before it was issued")
        << team << int(Timestamp::Valid) << 45 << now << Verdict::notSignedByMaker;
}

void TestUpdateVerification::timestamps()
{
    QFETCH(int, signer);
    QFETCH(int, timestamp);
    QFETCH(int, daysAgo);
    QFETCH(QDateTime, policyTime);
    QFETCH(Verdict, verdict);
    SignOptions o = options(Signer(signer));
    o.timestamp = Timestamp(timestamp);
    o.timestampDaysAgo = daysAgo;
    const QByteArray image = makeSignedImage(imageContent(3000, 3), o).bytes;
    SigningPolicy policy = testPolicy();
    // A null time from the table means the clock's now, as in testPolicy().
    policy.time = policyTime;
    QCOMPARE(UpdateVerifier::checkSignature(writeFile(m_dir, "image.dmg", image), policy), verdict);
}

// The fixture is what it claims: a Developer ID leaf (its critical marker),
// under the vendor's root, for the team.
void TestUpdateVerification::realSignatureIsADeveloperIdChain()
{
    const std::optional<SignatureBlob> blob = parseSignatureBlob(realSignature());
    QVERIFY(blob);
    QVERIFY(blob->cms);
    QCOMPARE(blob->codeDirectories.size(), 1);
    QCOMPARE(blob->primary().hashType, ImageSignatureFormat::kHashTypeSha256);
    QCOMPARE(blob->primary().teamIdentifier, std::optional<QString>(QString::fromLatin1(kRealTeam)));
    const QByteArray der = *blob->cms;
    BIO *in = BIO_new_mem_buf(der.constData(), int(der.size()));
    CMS_ContentInfo *cms = d2i_CMS_bio(in, nullptr);
    QVERIFY(cms);
    STACK_OF(X509) *certs = CMS_get1_certs(cms);
    // The 1 makes OpenSSL read the text as dotted numbers only, never as a name. The search
    // further down starts from -1, which means the certificate's first extension.
    ASN1_OBJECT *marker = OBJ_txt2obj("1.2.840.113635.100.6.1.13", 1);
    int marked = 0;
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        X509 *cert = sk_X509_value(certs, i);
        const int at = X509_get_ext_by_OBJ(cert, marker, -1);
        if (at < 0)
            continue;
        ++marked;
        QVERIFY(X509_EXTENSION_get_critical(X509_get_ext(cert, at)));
        char subject[256];
        X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
        QVERIFY2(QByteArray(subject).contains("OU=7FRXF46ZSN"), subject);
        QVERIFY2(QByteArray(subject).contains("Developer ID Application"), subject);
    }
    // Exactly one certificate may carry the marker. Zero would mean the subject checks in the loop
    // never ran.
    QCOMPARE(marked, 1);
    ASN1_OBJECT_free(marker);
    sk_X509_pop_free(certs, X509_free);
    CMS_ContentInfo_free(cms);
    BIO_free(in);
}

// The real CMS over the real code directory, with the vendor's root and the
// real team, in 2040: its timestamp token says when it was signed.
void TestUpdateVerification::realSignatureAccepted()
{
    const SigningPolicy policy{realAnchor(), QString::fromLatin1(kRealTeam), kFarFuture};
    QCOMPARE(checkSignatureBlob(realSignature(), policy), SignatureVerdict::signedByMaker);
    // A failed comparison above returns from the test, so from here on the blob is known to parse
    // and to carry a CMS, and both can be dereferenced.
    const std::optional<SignatureBlob> blob = parseSignatureBlob(realSignature());
    // Calls the lower function directly, because the verdict alone doesn't show which time and
    // which organizational unit were found.
    const std::optional<CodeDirectorySignature> signature
        = verifyCodeDirectorySignature(*blob->cms, blob->primary().bytes, policy);
    QVERIFY(signature);
    QCOMPARE(signature->timestamp,
             std::optional<QDateTime>(QDateTime(QDate(2026, 10, 22), QTime(8, 57, 33), QTimeZone::utc())));
    QCOMPARE(signature->organizationalUnit, QString::fromLatin1(kRealTeam));
}

void TestUpdateVerification::realSignatureRefusals_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QByteArray>("anchor");
    QTest::addColumn<QString>("team");
    QTest::addColumn<Verdict>("verdict");
    const QByteArray real = realSignature();
    const QString team = QString::fromLatin1(kRealTeam);
    QTest::newRow("another team") << real << realAnchor() << QString::fromLatin1(kTestTeam)
                                  << Verdict::notSignedByMaker;
    QTest::newRow("another anchor") << real << testAnchorPem() << team << Verdict::notSignedByMaker;
    QByteArray flipped = real;
    flipped[52 + 200] = char(flipped[52 + 200] ^ 1); // a code hash of the code directory
    QTest::newRow("one byte of the code directory flipped")
        << flipped << realAnchor() << team << Verdict::notSignedByMaker;
    QByteArray flippedCms = real;
    // The position counts from the end of the blob, where the CMS lies. The blob's structure stays
    // whole, so the signature check has to refuse it.
    flippedCms[flippedCms.size() - 5000] = char(flippedCms[flippedCms.size() - 5000] ^ 1);
    QTest::newRow("one byte of the CMS flipped") << flippedCms << realAnchor() << team << Verdict::notSignedByMaker;
    // The blob's length field now promises one byte more than there is. That breaks the format, so
    // the verdict differs from that of the flipped bytes above.
    QTest::newRow("truncated") << real.left(real.size() - 1) << realAnchor() << team << Verdict::noCodeObject;
    QTest::newRow("cut inside the code directory") << real.left(4096) << realAnchor() << team << Verdict::noCodeObject;
}

void TestUpdateVerification::realSignatureRefusals()
{
    QFETCH(QByteArray, blob);
    QFETCH(QByteArray, anchor);
    QFETCH(QString, team);
    QFETCH(Verdict, verdict);
    // Only the blob is passed, so this judges the directory, the CMS and the certificates, not the
    // content the hashes stand for.
    QCOMPARE(checkSignatureBlob(blob, SigningPolicy{anchor, team, kFarFuture}), verdict);
}

// The real disk image is what it claims: one SHA-256 code directory whose
// one slot covers every byte before the signature, a development leaf
// with its two critical markers, for the team, under the vendor's root.
void TestUpdateVerification::realDiskImageIsADevelopmentSignature()
{
    MemoryByteSource image(realImage());
    const std::optional<ImageSignature> sig = parseImageSignature(image);
    QVERIFY(sig);
    // Covered data, signature and the 512 byte trailer fill the file exactly, with no byte left
    // over between or after them.
    QCOMPARE(sig->signatureOffset + sig->signatureSize + 512, realImage().size());
    QCOMPARE(sig->blob.codeDirectories.size(), 1);
    const CodeDirectory &cd = sig->blob.primary();
    QCOMPARE(cd.version, 0x20200u);
    QCOMPARE(cd.hashType, ImageSignatureFormat::kHashTypeSha256);
    // Zero here goes with a single hash over everything up to the code limit, in contrast to the
    // paged directory of pagedCodeDirectory().
    QCOMPARE(cd.pageSizeLog2, quint8(0));
    QCOMPARE(cd.codeHashes.size(), 1);
    QCOMPARE(qint64(cd.codeLimit), sig->signatureOffset);
    QCOMPARE(cd.teamIdentifier, std::optional<QString>(QString::fromLatin1(kImageTeam)));

    // The root taken from the CMS is the vendor's (the same as the other
    // fixture's anchor).
    QCOMPARE(fingerprintOf(rootOfRealImage()), kAppleRootFingerprint);
    QCOMPARE(fingerprintOf(realAnchor()), kAppleRootFingerprint);
    STACK_OF(X509) *certs = certificatesOf(*sig->blob.cms);
    QCOMPARE(sk_X509_num(certs), 3);
    QByteArrayList leafMarkers;
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        X509 *cert = sk_X509_value(certs, i);
        // Leaves out the root and the intermediate, so the markers collected below come from the
        // leaf.
        if (X509_check_ca(cert))
            continue;
        for (int e = 0; e < X509_get_ext_count(cert); ++e) {
            X509_EXTENSION *ext = X509_get_ext(cert, e);
            // Drops critical extensions OpenSSL handles by itself. What remains are those that
            // would fail an ordinary chain check, which is why the verifier needs its own rule for
            // them.
            if (!X509_EXTENSION_get_critical(ext) || X509_supported_extension(ext))
                continue;
            char oid[64];
            OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(ext), 1);
            leafMarkers.append(oid);
        }
    }
    sk_X509_pop_free(certs, X509_free);
    // The comparison includes order: the markers are listed as they appear in the certificate.
    QCOMPARE(leafMarkers, (QByteArrayList{"1.2.840.113635.100.6.1.2", "1.2.840.113635.100.6.1.12"}));

    // No timestamp token: the policy's time decides.
    const std::optional<CodeDirectorySignature> signature = verifyCodeDirectorySignature(
        *sig->blob.cms, cd.bytes, SigningPolicy{rootOfRealImage(), QString::fromLatin1(kImageTeam), kInsideLeafLife});
    QVERIFY(signature);
    QCOMPARE(signature->timestamp, std::nullopt);
    QCOMPARE(signature->organizationalUnit, QString::fromLatin1(kImageTeam));
}

// The whole real image through the download's verification, with the root
// from its own CMS: accepted inside its leaf's life, refused otherwise and
// with any byte changed where the signature covers it.
void TestUpdateVerification::realDiskImage_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("team");
    QTest::addColumn<QDateTime>("policyTime"); // invalid: the clock's now
    QTest::addColumn<std::optional<Error>>("result");
    const QByteArray real = realImage();
    const QString team = QString::fromLatin1(kImageTeam);
    // Typed as an optional so that it streams into the result column as it is.
    const std::optional<Error> refused = Error::notSignedByMaker;
    QTest::newRow("accepted inside the leaf's life") << real << team << kInsideLeafLife << std::optional<Error>();
    QTest::newRow("today: the leaf expired, no timestamp token") << real << team << QDateTime() << refused;
    QTest::newRow("before the leaf was issued")
        << real << team << QDateTime(QDate(2023, 12, 1), QTime(0, 0), QTimeZone::utc()) << refused;
    QTest::newRow("another team") << real << QString::fromLatin1(kTestTeam) << kInsideLeafLife << refused;

    MemoryByteSource source(real);
    const std::optional<ImageSignature> sig = parseImageSignature(source);
    QVERIFY(sig);
    auto flipped = [&real](qint64 at) {
        QByteArray b = real;
        b[at] = char(b[at] ^ 1);
        return b;
    };
    const qint64 trailer = real.size() - 512;
    const QByteArray &cd = sig->blob.primary().bytes;
    // The parser gives a copy of the directory's bytes but not their place in the file, so they
    // are searched for, starting at the signature rather than in the image data before it.
    const qint64 codeDirectory = real.indexOf(cd, sig->signatureOffset);
    QVERIFY(codeDirectory > 0);
    // The hash offset counts from the start of the directory and is stored big-endian, so the sum
    // is the file position of the first byte of the one code hash.
    const qint64 codeSlot = codeDirectory + qFromBigEndian<quint32>(cd.constData() + 16); // its hash offset
    QTest::newRow("a byte of the image's data flipped")
        << flipped(sig->signatureOffset / 2) << team << kInsideLeafLife << refused;
    QTest::newRow("a byte of the trailer flipped (its XML offset)")
        << flipped(trailer + 216 + 7) << team << kInsideLeafLife << refused;
    QTest::newRow("a byte of the code directory flipped (its code slot)")
        << flipped(codeSlot) << team << kInsideLeafLife << refused;
    // The identifier begins 52 bytes into the directory, as in the generated images. The flip
    // changes no hash, so the refusal rests on the CMS.
    QTest::newRow("a byte of the code directory flipped (its identifier)")
        << flipped(codeDirectory + 52) << team << kInsideLeafLife << refused;
}

void TestUpdateVerification::realDiskImage()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, team);
    QFETCH(QDateTime, policyTime);
    QFETCH(std::optional<Error>, result);
    // The root comes from the intact fixture, not from the row's image, so a flipped byte can't
    // change the anchor as well.
    const SigningPolicy policy{rootOfRealImage(), team, policyTime};
    // An empty anchor refuses everything, and the refusal rows would then pass without testing
    // what they name.
    QVERIFY(!policy.anchorPem.isEmpty());
    const QString path = writeFile(m_dir, "license-signed.dmg", image);
    // The digest is taken from the row's own bytes, flipped or not. The checksum therefore matches
    // in each row and the signature decides.
    QCOMPARE(UpdateVerifier::verifyDownload(path, hexDigest(image), policy), result);
}

// Starts a core application without a GUI. The included moc file is needed because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUpdateVerification)
#include "tst_update_verification.moc"
