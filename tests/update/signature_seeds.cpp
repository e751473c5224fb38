// Writes the seed corpus of fuzz_image_signature and the anchor it trusts:
//   signature_seeds <corpus folder> <anchor file>
// Each seed is a disk image signed under that anchor in one of the forms a
// real signature takes. Run by hand when the forms change; the fuzz target
// judges certificates 91 days after the anchor's start (the day the seeds
// were made: see signed_image.cpp).

#include "signed_image.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace qbk::test;

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: signature_seeds <corpus folder> <anchor file>\n", stderr);
        return 2;
    }
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    const QByteArray small = imageContent(600, 1);
    SignOptions paged;
    paged.pageSizeLog2 = 8;
    SignOptions alternate;
    alternate.sha1Primary = true;
    SignOptions stamped;
    stamped.timestamp = Timestamp::Valid;
    stamped.timestampDaysAgo = 0;
    SignOptions newest;
    newest.codeDirectoryVersion = 0x20600;
    newest.leafCritical = {"1.2.840.113635.100.6.1.13"};
    newest.intermediateCritical = {"1.2.840.113635.100.6.2.6"};
    const bool ok = write(corpus.filePath("signed-single-page"), makeSignedImage(small).bytes)
        && write(corpus.filePath("signed-paged"), makeSignedImage(small, paged).bytes)
        && write(corpus.filePath("sha1-and-sha256"), makeSignedImage(small, alternate).bytes)
        && write(corpus.filePath("timestamped"), makeSignedImage(small, stamped).bytes)
        && write(corpus.filePath("version-20600-markers"), makeSignedImage(small, newest).bytes)
        && write(corpus.filePath("ad-hoc"), makeSignedImage(small, Signer::AdHoc).bytes)
        && write(QString::fromLocal8Bit(argv[2]), testAnchorPem());
    return ok ? 0 : 1;
}
