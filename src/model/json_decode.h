#pragma once

#include "model/records.h"

#include <QByteArray>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>

namespace qbk {

// Why a document did not decode. `path` names the value that failed, from
// the document's root: "signals[3].createdAt", "office", "" for the root.
struct DecodingError {
    QString path;
    QString reason;

    // "signals[3].createdAt: missing required field" (or just the reason
    // when the root itself failed).
    QString description() const;
};

// Strict decoding of the service's JSON. A record decodes only from a JSON
// object; every required field must be present and not null; optional
// fields may be absent or null (both read as absent); every value must be
// of its own JSON kind (integers are whole numbers within 64 bits, never
// strings or Booleans); members no record defines are ignored. Any failure
// at any depth fails the whole document, except inside DesktopRelease,
// whose `macos` and `windows` parts are each dropped when malformed.
//
// Defined for StateSnapshot, Office, OfficeSettings, BLESettings,
// OfficeDepartment, Member, DesktopAlerts, Room, SignalType, Signal, Device,
// NotificationSettings, EscalationSettings, PerTypeSettings, DesktopRelease,
// DesktopRelease::Mac, DesktopRelease::Windows, DeviceRole, QrTokenResponse,
// PairRequestPoll, PairRedeemResponse, APIErrorEnvelope, QList of Member,
// Room, SignalType and Signal, and QString (a frame's "type", say).
//
// decodeJson reads the bytes in one strict pass (RFC 8259): malformed JSON,
// invalid UTF-8, unpaired surrogate escapes, truncation, trailing data and
// nesting deeper than 512 levels are decoding errors too.
template <class T>
std::optional<T> decodeJson(const QByteArray &json, DecodingError *error = nullptr);

// The same on an already parsed value. The value is written out as JSON
// and read again, which costs about three times a plain parse for a large
// snapshot; where the bytes are at hand, prefer decodeJsonMember().
template <class T>
std::optional<T> decodeJsonValue(const QJsonValue &value, DecodingError *error = nullptr);

// Decodes the value found under `path` in the document `json`, for example
// a socket frame's payload: decodeJsonMember<Signal>(frame, {"data",
// "signal"}). Every object on the way must be present and not null; the
// other members are skipped (but must be well-formed JSON). An empty path
// is the document itself. Error paths start at the document's root
// ("data.signal.createdAt").
template <class T>
std::optional<T> decodeJsonMember(const QByteArray &json, std::initializer_list<QLatin1StringView> path,
                                  DecodingError *error = nullptr);

#define QBK_DECLARE_DECODABLE(T)                                                                                       \
    extern template std::optional<T> decodeJson<T>(const QByteArray &, DecodingError *);                               \
    extern template std::optional<T> decodeJsonValue<T>(const QJsonValue &, DecodingError *);                          \
    extern template std::optional<T> decodeJsonMember<T>(const QByteArray &, std::initializer_list<QLatin1StringView>, \
                                                         DecodingError *);

QBK_DECLARE_DECODABLE(StateSnapshot)
QBK_DECLARE_DECODABLE(Office)
QBK_DECLARE_DECODABLE(OfficeSettings)
QBK_DECLARE_DECODABLE(BLESettings)
QBK_DECLARE_DECODABLE(OfficeDepartment)
QBK_DECLARE_DECODABLE(Member)
QBK_DECLARE_DECODABLE(DesktopAlerts)
QBK_DECLARE_DECODABLE(Room)
QBK_DECLARE_DECODABLE(SignalType)
QBK_DECLARE_DECODABLE(Signal)
QBK_DECLARE_DECODABLE(Device)
QBK_DECLARE_DECODABLE(NotificationSettings)
QBK_DECLARE_DECODABLE(EscalationSettings)
QBK_DECLARE_DECODABLE(PerTypeSettings)
QBK_DECLARE_DECODABLE(DesktopRelease)
QBK_DECLARE_DECODABLE(DesktopRelease::Mac)
QBK_DECLARE_DECODABLE(DesktopRelease::Windows)
QBK_DECLARE_DECODABLE(DeviceRole)
QBK_DECLARE_DECODABLE(QrTokenResponse)
QBK_DECLARE_DECODABLE(PairRequestPoll)
QBK_DECLARE_DECODABLE(PairRedeemResponse)
QBK_DECLARE_DECODABLE(APIErrorEnvelope)
QBK_DECLARE_DECODABLE(QList<Member>)
QBK_DECLARE_DECODABLE(QList<Room>)
QBK_DECLARE_DECODABLE(QList<SignalType>)
QBK_DECLARE_DECODABLE(QList<Signal>)
QBK_DECLARE_DECODABLE(QString)

#undef QBK_DECLARE_DECODABLE

} // namespace qbk
