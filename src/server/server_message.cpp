/*
 * Turns the bytes of one frame into a ServerMessage whose tag and variant payload agree, and hands
 * the payload back out. decodeServerMessage reads "type" first, picks a branch by it, decodes the
 * record that type needs and passes it to the matching make function. Those functions are how the
 * private constructor is reached from here, and they keep each tag with its own payload
 * alternative. The accessors rely on that pairing: they assert the tag, then take the alternative
 * out of the variant. A new message type needs an enumerator, a factory, a wire name and a
 * decoding branch.
 */
#include "server/server_message.h"

#include "model/json_decode.h"

#include <cassert>

// GCC 12 sees the optional members of DesktopRelease inside the payload
// variant as "maybe uninitialized" when a message is moved; they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace qbk {

// The constructor would accept a tag with a payload of another type, so the pairing holds only
// because each factory names both. The payload comes in by value and is moved on, which spares a
// copy when the caller passes a temporary or a moved object.
ServerMessage ServerMessage::makeSnapshot(StateSnapshot snapshot)
{
    return ServerMessage(Type::snapshot, std::move(snapshot));
}
ServerMessage ServerMessage::makeSignalCreated(Signal signal)
{
    return ServerMessage(Type::signalCreated, std::move(signal));
}
// Same payload alternative as makeSignalCreated; just the tag tells a new signal from a changed
// one.
ServerMessage ServerMessage::makeSignalUpdated(Signal signal)
{
    return ServerMessage(Type::signalUpdated, std::move(signal));
}
ServerMessage ServerMessage::makeMemberUpdated(Member member)
{
    return ServerMessage(Type::memberUpdated, std::move(member));
}
ServerMessage ServerMessage::makeOfficeUpdated(Office office)
{
    return ServerMessage(Type::officeUpdated, std::move(office));
}
ServerMessage ServerMessage::makeRoomsUpdated(QList<Room> rooms)
{
    return ServerMessage(Type::roomsUpdated, std::move(rooms));
}
ServerMessage ServerMessage::makeTypesUpdated(QList<SignalType> types)
{
    return ServerMessage(Type::typesUpdated, std::move(types));
}
// The variant holds one alternative at a time, so the two records travel in one struct. This also
// keeps the message apart from a memberUpdated one, which holds a bare Member.
ServerMessage ServerMessage::makeSessionStarted(Device device, Member member)
{
    return ServerMessage(Type::sessionStarted, SessionStarted{std::move(device), std::move(member)});
}
// std::monostate stands for "no payload"; there is no accessor for it, so type() is all a receiver
// can ask.
ServerMessage ServerMessage::makeSessionEnded() { return ServerMessage(Type::sessionEnded, std::monostate{}); }
ServerMessage ServerMessage::makeDesktopRelease(DesktopRelease release)
{
    return ServerMessage(Type::desktopRelease, std::move(release));
}
ServerMessage ServerMessage::makePong() { return ServerMessage(Type::pong, std::monostate{}); }

// The reference points into this message, so it must not outlive it or be used after the message
// is assigned to or moved from. With NDEBUG the assert vanishes and std::get alone guards the
// access, by throwing.
const StateSnapshot &ServerMessage::snapshot() const
{
    assert(m_type == Type::snapshot);
    return std::get<StateSnapshot>(m_payload);
}
const Signal &ServerMessage::signal() const
{
    assert(m_type == Type::signalCreated || m_type == Type::signalUpdated);
    return std::get<Signal>(m_payload);
}
const Member &ServerMessage::member() const
{
    // A sessionStarted message also carries a member, but inside its struct: read it through
    // session().member, as this accessor refuses it.
    assert(m_type == Type::memberUpdated);
    return std::get<Member>(m_payload);
}
const Office &ServerMessage::office() const
{
    assert(m_type == Type::officeUpdated);
    return std::get<Office>(m_payload);
}
const QList<Room> &ServerMessage::rooms() const
{
    assert(m_type == Type::roomsUpdated);
    return std::get<QList<Room>>(m_payload);
}
const QList<SignalType> &ServerMessage::signalTypes() const
{
    assert(m_type == Type::typesUpdated);
    return std::get<QList<SignalType>>(m_payload);
}
const ServerMessage::SessionStarted &ServerMessage::session() const
{
    assert(m_type == Type::sessionStarted);
    return std::get<SessionStarted>(m_payload);
}
const DesktopRelease &ServerMessage::release() const
{
    assert(m_type == Type::desktopRelease);
    return std::get<DesktopRelease>(m_payload);
}

// decodeServerMessage compares with its own literals and does not call this function, so a changed
// name must be changed in both places. Leaving out a default case lets the compiler warn when an
// enumerator has no name.
QString ServerMessage::wireName(Type type)
{
    switch (type) {
    case Type::snapshot: return QStringLiteral("snapshot");
    case Type::signalCreated: return QStringLiteral("signal.created");
    case Type::signalUpdated: return QStringLiteral("signal.updated");
    case Type::memberUpdated: return QStringLiteral("member.updated");
    case Type::officeUpdated: return QStringLiteral("office.updated");
    case Type::roomsUpdated: return QStringLiteral("rooms.updated");
    case Type::typesUpdated: return QStringLiteral("types.updated");
    case Type::sessionStarted: return QStringLiteral("session.started");
    case Type::sessionEnded: return QStringLiteral("session.ended");
    case Type::desktopRelease: return QStringLiteral("desktop.release");
    case Type::pong: return QStringLiteral("pong");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the result is then
    // a null string.
    return QString();
}

namespace {

using L = QLatin1StringView;

// The record under `key` of the frame's "data" object (both required), read
// straight from the frame's bytes in the model's one strict pass.
template <class T>
std::optional<T> payloadMember(const QByteArray &frame, L key)
{
    // The list is a path from the outermost object inwards: for the key "signal" it finds the
    // record in {"type":"signal.created","data":{"signal":{...}}}.
    return decodeJsonMember<T>(frame, {L("data"), key});
}

} // namespace

std::optional<ServerMessage> decodeServerMessage(const QByteArray &frame)
{
    // Reading "type" checks that the whole frame is well-formed JSON.
    const std::optional<QString> type = decodeJsonMember<QString>(frame, {L("type")});
    // Covers malformed JSON as well as a missing "type" or one that does not decode as a string,
    // so the branches below can dereference it.
    if (!type)
        return std::nullopt;

    // The two types without a payload return before "data" is looked at, so {"type":"pong"} is
    // complete and an extra "data" does no harm.
    if (*type == L("session.ended"))
        return ServerMessage::makeSessionEnded();
    if (*type == L("pong"))
        return ServerMessage::makePong();
    if (*type == L("snapshot")) {
        // Here "data" is the record itself, with no inner key, which is why payloadMember is not
        // used.
        if (auto snapshot = decodeJsonMember<StateSnapshot>(frame, {L("data")}))
            return ServerMessage::makeSnapshot(std::move(*snapshot));
        return std::nullopt;
    }
    if (*type == L("signal.created") || *type == L("signal.updated")) {
        auto signal = payloadMember<Signal>(frame, L("signal"));
        if (!signal)
            return std::nullopt;
        // Both types share one decoding step, so the name is compared again to choose the tag.
        return *type == L("signal.created") ? ServerMessage::makeSignalCreated(std::move(*signal))
                                            : ServerMessage::makeSignalUpdated(std::move(*signal));
    }
    if (*type == L("member.updated")) {
        if (auto member = payloadMember<Member>(frame, L("member")))
            return ServerMessage::makeMemberUpdated(std::move(*member));
        return std::nullopt;
    }
    if (*type == L("office.updated")) {
        if (auto office = payloadMember<Office>(frame, L("office")))
            return ServerMessage::makeOfficeUpdated(std::move(*office));
        return std::nullopt;
    }
    if (*type == L("rooms.updated")) {
        if (auto rooms = payloadMember<QList<Room>>(frame, L("rooms")))
            return ServerMessage::makeRoomsUpdated(std::move(*rooms));
        return std::nullopt;
    }
    if (*type == L("types.updated")) {
        // The key is "signalTypes", although the frame type is "types.updated".
        if (auto types = payloadMember<QList<SignalType>>(frame, L("signalTypes")))
            return ServerMessage::makeTypesUpdated(std::move(*types));
        return std::nullopt;
    }
    if (*type == L("session.started")) {
        auto device = payloadMember<Device>(frame, L("device"));
        auto member = payloadMember<Member>(frame, L("member"));
        // Both records must decode; a session with only a device or only a member is dropped whole
        // rather than delivered half filled.
        if (!device || !member)
            return std::nullopt;
        return ServerMessage::makeSessionStarted(std::move(*device), std::move(*member));
    }
    if (*type == L("desktop.release")) {
        // An absent or null release announces nothing.
        if (auto decoded = payloadMember<DesktopRelease>(frame, L("desktopRelease")))
            return ServerMessage::makeDesktopRelease(std::move(*decoded));
        return std::nullopt;
    }
    // An unknown type is no error for the connection: WebSocketCore::onFrame has already counted
    // the frame as a sign of life and goes on reading.
    return std::nullopt;
}

} // namespace qbk
