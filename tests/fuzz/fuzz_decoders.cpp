// libFuzzer target for the decoders of the service's JSON: the snapshot and
// the other records, the members of a socket frame, the QJsonValue path,
// the live-message decoder (when built in), the REST client's empty and
// accepted-count answers, the WebSocket frame reader with its UTF-8 and
// close-code checks, and the text helpers that run on decoded strings. Any crash, hang, sanitizer report or broken invariant
// is a finding.

#include "model/json_decode.h"
#include "model/json_numbers.h"
#include "model/server_date.h"
#include "model/text_clamp.h"
#include "server/answer_records.h"
#include "server/websocket_frame.h"
#ifdef QBK_FUZZ_SERVER_MESSAGE
#include "server/server_message.h"
#endif

#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace qbk;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    using L = QLatin1StringView;

    DecodingError error;
    const auto snapshot = decodeJson<StateSnapshot>(bytes, &error);
    check(snapshot.has_value() || !error.reason.isEmpty());
    (void)decodeJson<Signal>(bytes);
    (void)decodeJson<PairRequestPoll>(bytes);
    (void)decodeJson<PairRedeemResponse>(bytes);
    (void)decodeJson<APIErrorEnvelope>(bytes);
    (void)decodeJson<DesktopRelease>(bytes);
    (void)decodeJson<QList<Room>>(bytes);
    (void)decodeJsonMember<StateSnapshot>(bytes, {L("data")});
    (void)decodeJsonMember<Signal>(bytes, {L("data"), L("signal")});

    // The QJsonDocument path: rewritten numbers, then the parsed value.
    const QJsonDocument document = parseServerJson(bytes);
    if (document.isObject()) {
        const auto viaValue = decodeJsonValue<StateSnapshot>(document.object());
        if (viaValue && snapshot) {
            // Both paths agree on what they both accept.
            check(viaValue->office == snapshot->office);
            check(viaValue->signals == snapshot->signals);
        }
    }

#ifdef QBK_FUZZ_SERVER_MESSAGE
    (void)decodeServerMessage(bytes);
#endif

    (void)decodeJson<Member>(bytes);
    (void)decodeAnswer<Accepted>(bytes, &error);
    (void)decodeAnswer<EmptyResponse>(bytes, &error);

    // The WebSocket frame reader: frames off the input until it needs more
    // or refuses; each frame read encodes back to the bytes it came from
    // (unmasked), and a refusal leaves the stream as it was.
    QByteArray stream = bytes;
    const ws::FrameReader reader(64 * 1024);
    for (int i = 0; i < 256; ++i) {
        ws::Frame frame;
        const qsizetype before = stream.size();
        if (reader.next(stream, &frame) != ws::FrameReader::Result::frame) {
            check(stream.size() == before);
            break;
        }
        check(stream.size() < before && frame.payload.size() <= 64 * 1024);
        QByteArray again = ws::encodeFrame(frame.opcode, frame.payload, std::nullopt, frame.fin, frame.rsv);
        ws::Frame back;
        check(reader.next(again, &back) == ws::FrameReader::Result::frame && again.isEmpty());
        check(back.payload == frame.payload && back.opcode == frame.opcode && back.fin == frame.fin);
        if (const auto code = ws::closeCodeOf(frame.payload); code && ws::isValidCloseCode(*code))
            check(*code >= 1000 && *code < 5000);
    }
    // Strict UTF-8 agrees with Qt's decoder, which replaces what is not.
    check(ws::isValidUtf8(bytes) == (QString::fromUtf8(bytes).toUtf8() == bytes));

    // Text helpers on the input read as text.
    const QString text = QString::fromUtf8(bytes);
    for (int n : {0, 1, 4, 8, 32}) {
        const QString scalars = limitedToScalars(text, n);
        check(text.startsWith(scalars));
        if (scalars.size() < text.size() && !scalars.isEmpty())
            check(!(scalars.back().isHighSurrogate() && text.at(scalars.size()).isLowSurrogate()));
        check(text.startsWith(prefixString(text, n)));
    }
    if (const auto date = parseServerDate(text))
        check(date->isValid());
    return 0;
}
