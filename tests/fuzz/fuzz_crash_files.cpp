// libFuzzer target for the readers of the crash files and the validation of
// crash report documents: the consent record, the queue, the report itself
// (under a fixed id), the capture file with the redaction of what it holds
// (notes that share their words and secrets registered), and the context
// file. Any crash, hang, sanitizer report or
// broken invariant is a finding.

#include "crash/crash_capture.h"
#include "crash/crash_payload.h"
#include "crash/crash_redactor.h"
#include "crash/crash_secrets.h"
#include "crash/crash_store.h"
#include "crash/crash_text.h"
#include "crash/note_registry.h"

#include <QTimeZone>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const QString kSecret = QStringLiteral("zq7-xv9k-w2");

// Notes of every length class that share their words, and a secret.
bool registerNotesAndSecrets()
{
    using namespace qbk;
    const QStringList notes{QStringLiteral("gauze"), QStringLiteral("room four needs gauze now"),
                            QStringLiteral("room four needs the lab"), QStringLiteral("Patient 0042 Smith-42 waiting"),
                            QStringLiteral("Patient 0042 Smith")};
    NoteRegistry::appendHistory(notes, NoteRegistry::kActiveQueueNotes);
    NoteRegistry::replace(notes, NoteRegistry::kActiveQueueNotes);
    CrashSecrets::set(CrashSecretKind::deviceToken, {kSecret});
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace qbk;
    static const bool registered = registerNotesAndSecrets();
    check(registered);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString fixedId = QStringLiteral("3f2a9c1e-7b4d-4e8a-9c2b-5d6e7f8a9b0c");

    if (const auto p = CrashStore::validatedPayload(bytes, fixedId)) {
        check(p->id == fixedId && p->consent == QLatin1String("once"));
        check(p->context.uptimeMs && *p->context.uptimeMs >= 0);
        // What validates encodes to a document that validates as the same.
        const QByteArray again = encodeCrashReport(*p);
        const auto back = CrashStore::validatedPayload(again, fixedId);
        check(back && *back == *p);
    }

    if (const auto record = CrashStore::checkedConsentRecord(bytes)) {
        check(record->isValid());
        // A record that passes round-trips through its stored form.
        const auto back = CrashStore::checkedConsentRecord(CrashStore::encodeRecord(*record));
        check(back && back->id == record->id && back->wireData == record->wireData);
    }

    const QDateTime now(QDate(2026, 1, 5), QTime(9, 0), QTimeZone::utc());
    const CrashStore::CheckedQueue queue = CrashStore::checkedQueueRecords(bytes, now);
    check(queue.kept.size() <= queue.total);
    for (const CrashStore::StoredCrash &c : queue.kept)
        check(c.isValid() && c.at > now.addSecs(-CrashStore::kQueueMaxAgeSeconds));
    CrashStore::Capture capture;
    if (CrashStore::parseCapture(bytes, &capture) == CrashStore::CaptureRead::ok) {
        check(!capture.reason.isEmpty() && CrashStore::allowedKinds().contains(capture.kind));
        const QString reason = CrashRedactor::sanitizeReason(capture.reason.left(4096));
        check(crash_text::scalarCount(reason) <= CrashRedactor::kReasonLimit && !reason.contains(QLatin1Char('\n')));
        const QString stack = CrashRedactor::sanitizeStack(capture.stack.left(16384));
        check(crash_text::scalarCount(stack) <= CrashRedactor::kStackLimit && !stack.contains(QChar(u'\0')));
        // The secret is never left as it is written.
        check(!reason.contains(kSecret, Qt::CaseInsensitive) && !stack.contains(kSecret, Qt::CaseInsensitive));
    }

    const CrashStore::Context context = CrashStore::parseContext(bytes);
    if (context.launchedAt)
        check(context.paired && CrashStore::allowedScreens().contains(context.screen) && context.launchedAt->isValid());
    else
        check(context == CrashStore::Context{});
    return 0;
}
