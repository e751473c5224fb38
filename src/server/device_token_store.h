#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace qbk {

// What reading the stored device token found.
struct TokenRead {
    enum class Status {
        found, // `token` holds it
        absent, // nothing usable is stored: no item, empty, or not UTF-8 text
        unavailable, // the secret store cannot be read now (missing, not started, locked, refused)
    };
    Status status = Status::absent;
    QString token;
    QString error; // unavailable: what the secret store said

    static TokenRead found(const QString &token) { return {Status::found, token, {}}; }
    static TokenRead absent() { return {Status::absent, {}, {}}; }
    static TokenRead unavailable(const QString &error) { return {Status::unavailable, {}, error}; }

    // The token, or none (absent or unavailable alike).
    std::optional<QString> value() const
    {
        return status == Status::found ? std::optional<QString>(token) : std::nullopt;
    }
    bool isUnavailable() const { return status == Status::unavailable; }
};

// The outcome of a save or a delete.
struct TokenWrite {
    bool ok = true;
    QString error; // when not ok: what the secret store said

    static TokenWrite success() { return {true, {}}; }
    static TokenWrite failure(const QString &error) { return {false, error}; }
};

// Where the device token is kept across launches. All operations are
// asynchronous: they never block the calling thread while the secret store
// answers.
class DeviceTokenStore {
public:
    virtual ~DeviceTokenStore() = default;

    // Reads the token.
    virtual QCoro::Task<TokenRead> load() = 0;
    // Stores `token`, replacing any stored one.
    virtual QCoro::Task<TokenWrite> save(QString token) = 0;
    // Removes the stored token; succeeds when none is stored.
    virtual QCoro::Task<TokenWrite> deleteToken() = 0;
};

} // namespace qbk
