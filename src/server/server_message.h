#pragma once

#include "model/desktop_release.h"
#include "model/device.h"
#include "model/member.h"
#include "model/office.h"
#include "model/room.h"
#include "model/signal.h"
#include "model/signal_type.h"
#include "model/state_snapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace qbk {

// One decoded frame of the live-state socket.
class ServerMessage {
public:
    enum class Type {
        snapshot, // "snapshot": StateSnapshot
        signalCreated, // "signal.created": Signal
        signalUpdated, // "signal.updated": Signal
        memberUpdated, // "member.updated": Member
        officeUpdated, // "office.updated": Office
        roomsUpdated, // "rooms.updated": QList<Room>
        typesUpdated, // "types.updated": QList<SignalType>
        sessionStarted, // "session.started": SessionStarted
        sessionEnded, // "session.ended": no payload
        desktopRelease, // "desktop.release": DesktopRelease
        pong, // "pong": no payload
    };

    // The payload of "session.started".
    struct SessionStarted {
        Device device;
        Member member;
    };

    static ServerMessage makeSnapshot(StateSnapshot snapshot);
    static ServerMessage makeSignalCreated(Signal signal);
    static ServerMessage makeSignalUpdated(Signal signal);
    static ServerMessage makeMemberUpdated(Member member);
    static ServerMessage makeOfficeUpdated(Office office);
    static ServerMessage makeRoomsUpdated(QList<Room> rooms);
    static ServerMessage makeTypesUpdated(QList<SignalType> types);
    static ServerMessage makeSessionStarted(Device device, Member member);
    static ServerMessage makeSessionEnded();
    static ServerMessage makeDesktopRelease(DesktopRelease release);
    static ServerMessage makePong();

    Type type() const { return m_type; }

    // The payload of the message's own type; calling the accessor of
    // another type is a programming error (asserts, then throws
    // std::bad_variant_access).
    const StateSnapshot &snapshot() const;
    const Signal &signal() const; // signalCreated and signalUpdated
    const Member &member() const; // memberUpdated
    const Office &office() const;
    const QList<Room> &rooms() const;
    const QList<SignalType> &signalTypes() const;
    const SessionStarted &session() const;
    const DesktopRelease &release() const;

    // The frame "type" that yields `type` ("signal.created" ...).
    static QString wireName(Type type);

private:
    using Payload = std::variant<std::monostate, StateSnapshot, Signal, Member, Office, QList<Room>, QList<SignalType>,
                                 SessionStarted, DesktopRelease>;
    ServerMessage(Type type, Payload payload) : m_type(type), m_payload(std::move(payload)) { }

    Type m_type;
    Payload m_payload;
};

// Decodes the bytes of one text or binary frame: a JSON object with a string
// member "type" naming one of the eleven message types (exact, case-
// sensitive) and, for every type but "session.ended" and "pong", a member
// "data" with the type's payload. Anything that cannot be used (not JSON, no
// or unknown type, a payload that does not decode, a "desktop.release"
// without "desktopRelease") yields none. Pure and thread-safe.
std::optional<ServerMessage> decodeServerMessage(const QByteArray &frame);

} // namespace qbk
