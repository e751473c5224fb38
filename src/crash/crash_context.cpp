// The context file and the harvest of the capture file.
#include "crash/crash_capture.h"

#include "crash/crash_folder.h"
#include "crash/crash_payload.h"
#include "crash/crash_redactor.h"
#include "crash/crash_store.h"
#include "platform/clock.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUuid>

#include <cmath>

namespace qbk::CrashStore {

namespace {

// A capture holds at most a few blocks of some kilobytes.
constexpr qint64 kMaxCaptureBytes = 1 << 20;
constexpr qint64 kMaxContextBytes = 4096;

// Holds what writeContext last received in this process. The last* getters answer from here, not
// from the file, which may still describe the previous run until writeContext replaces it.
struct ContextState {
    QString screen = QStringLiteral("unknown");
    std::optional<QDateTime> launchedAt; // the current time at first use
    bool paired = false;
};

ContextState &contextState()
{
    static ContextState s;
    return s;
}

std::optional<QString> utf8Text(const QByteArray &bytes)
{
    // Stateless decoding treats a multi-byte character cut off at the end as an error instead of
    // holding it back for a next chunk, so a truncated file fails here.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void writeContext(const QString &screen, const QDateTime &launchedAt, bool paired)
{
    // Memory is updated before the write and the write's status is not returned, so lastScreen()
    // and its siblings give the new values even when the file could not be written.
    ContextState &s = contextState();
    s.screen = screen;
    s.launchedAt = launchedAt;
    s.paired = paired;
    const qint64 ms = launchedAt.toMSecsSinceEpoch();
    const QString text = QStringLiteral("launchedAt=") + QString::number(ms) + QStringLiteral("\nscreen=") + screen
        + QStringLiteral("\npaired=") + (paired ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('\n');
    crash_folder::writeFileAtomically(kContextFile, text.toUtf8());
}

QString lastScreen() { return contextState().screen; }

QDateTime lastLaunchedAt()
{
    ContextState &s = contextState();
    // The first call without a prior writeContext fixes the time; later calls return that same
    // moment, not a newer one.
    if (!s.launchedAt)
        s.launchedAt = Clock::shared()->now();
    return *s.launchedAt;
}

bool lastPaired() { return contextState().paired; }

// All or nothing: one bad line discards the good ones too, and the caller gets the default
// Context.
Context parseContext(const QByteArray &bytes)
{
    const std::optional<QString> text = utf8Text(bytes);
    if (!text)
        return {};
    const QStringList pieces = text->split(QLatin1Char('\n'));
    // The final newline makes split yield an empty fourth piece, so three complete lines give
    // exactly 4. A file cut before that newline gives 3, and a screen tag containing a newline
    // gives 5; both are refused.
    if (pieces.size() != 4 || !pieces[3].isEmpty())
        return {};
    const QString launchedKey = QStringLiteral("launchedAt=");
    const QString screenKey = QStringLiteral("screen=");
    if (!pieces[0].startsWith(launchedKey) || !pieces[1].startsWith(screenKey))
        return {};
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString value = pieces[0].mid(launchedKey.size());
    if (!number.match(value).hasMatch())
        return {};
    bool ok = false;
    const double ms = value.toDouble(&ok);
    // Beyond the year 200000 no launch happened.
    if (!ok || !std::isfinite(ms) || ms < 0 || ms > 6e15)
        return {};
    const QString screen = pieces[1].mid(screenKey.size());
    if (!allowedScreens().contains(screen))
        return {};
    if (pieces[2] != QLatin1String("paired=0") && pieces[2] != QLatin1String("paired=1"))
        return {};
    Context c;
    c.screen = screen;
    // The upper bound of 6e15 lies below 2^53, so the truncated double converts to qint64 without
    // loss.
    c.launchedAt = QDateTime::fromMSecsSinceEpoch(qint64(std::trunc(ms)), QTimeZone::utc());
    c.paired = pieces[2] == QLatin1String("paired=1");
    return c;
}

Context readContext()
{
    const std::optional<QByteArray> bytes = crash_folder::readFile(kContextFile, kMaxContextBytes);
    return bytes ? parseContext(*bytes) : Context{};
}

// Only the first block is taken apart. When several handlers ran, the later blocks, with their
// kind= and reason= lines, stay in the text as part of the first one's stack.
CaptureRead parseCapture(const QByteArray &bytes, Capture *out)
{
    const std::optional<QString> text = utf8Text(bytes);
    // Bytes that are not valid UTF-8 count as nothing, not as malformed, so harvestPendingCrash
    // leaves such a file in place.
    if (!text || text->isEmpty())
        return CaptureRead::nothing;
    if (!text->startsWith(QLatin1String(kCaptureHeader)) || !text->endsWith(QLatin1Char('\n')))
        return CaptureRead::malformed;
    const QStringList pieces = text->split(QLatin1Char('\n'));
    if (pieces.size() < 4 || pieces[0] != QLatin1String("schema=identity-v1"))
        return CaptureRead::malformed;
    const QString kindKey = QStringLiteral("kind=");
    const QString reasonKey = QStringLiteral("reason=");
    if (!pieces[1].startsWith(kindKey) || !allowedKinds().contains(pieces[1].mid(kindKey.size())))
        return CaptureRead::malformed;
    if (!pieces[2].startsWith(reasonKey) || pieces[2].size() == reasonKey.size())
        return CaptureRead::malformed;
    if (pieces[3] != QLatin1String("--stack--"))
        return CaptureRead::malformed;
    if (out) {
        out->kind = pieces[1].mid(kindKey.size());
        out->reason = pieces[2].mid(reasonKey.size());
        // The empty piece after the last newline is joined back in, so "a\nb\n" comes out
        // unchanged. Because the text must end in a newline, at least one piece follows the
        // "--stack--" line here.
        out->stack = pieces.mid(4).join(QLatin1Char('\n'));
    }
    return CaptureRead::ok;
}

// Must run before arm(), which empties the capture file, and before writeContext(), which replaces
// the context that belongs to the crash.
std::optional<PendingCrash> harvestPendingCrash()
{
    const std::optional<QByteArray> bytes = crash_folder::readFile(kPendingFile, kMaxCaptureBytes);
    if (!bytes)
        return std::nullopt;
    Capture capture;
    switch (parseCapture(*bytes, &capture)) {
    case CaptureRead::nothing: return std::nullopt;
    case CaptureRead::malformed:
        crash_folder::removeFile(kPendingFile);
        crash_folder::removeFile(kContextFile);
        return std::nullopt;
    case CaptureRead::ok: break;
    }
    // The capture holds no time of its own, so the file's last modification stands for the moment
    // of the crash; the current time is the fallback.
    const std::optional<qint64> modified = crash_folder::modifiedMsecs(kPendingFile);
    const QDateTime at
        = modified ? QDateTime::fromMSecsSinceEpoch(*modified, QTimeZone::utc()) : Clock::shared()->now().toUTC();
    const Context context = readContext();
    qint64 uptime = 0;
    // Launched at 1000 and modified at 61000 gives 60000 ms. A clock set back in between would
    // give a negative span, which becomes 0, as does an unknown launch time.
    if (context.launchedAt)
        uptime = std::max<qint64>(0, at.toMSecsSinceEpoch() - context.launchedAt->toMSecsSinceEpoch());

    PendingCrash crash;
    // The id is made at harvest, so harvesting the same file twice yields two ids for one crash.
    crash.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    crash.at = at;
    crash.kind = capture.kind;
    crash.reason = CrashRedactor::sanitizeReason(capture.reason, CrashRedactor::kReasonLimit);
    crash.stack = CrashRedactor::sanitizeStack(capture.stack, CrashRedactor::kStackLimit);
    crash.screen = context.screen;
    crash.uptimeMs = uptime;
    crash.lowMemory = false;
    crash.pairedAtCapture = context.paired;
    return crash;
}

void deletePendingFile() { crash_folder::removeFile(kPendingFile); }

} // namespace qbk::CrashStore
