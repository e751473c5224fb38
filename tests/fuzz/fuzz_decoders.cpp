// libFuzzer target for the decoders of the service's JSON: the snapshot and
// the other records, the members of a socket frame, the QJsonValue path,
// the live-message decoder (when built in), and the text helpers that run
// on decoded strings. Any crash, hang, sanitizer report or broken invariant
// is a finding.

#include "model/json_decode.h"
#include "model/json_numbers.h"
#include "model/server_date.h"
#include "model/text_clamp.h"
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
