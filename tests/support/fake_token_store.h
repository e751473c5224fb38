#pragma once

#include "server/device_token_store.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace qbk::test {

// An in-memory device-token store with scriptable failures.
//
//   FakeTokenStore tokens;
//   tokens.stored = "device-token-1";   // a paired computer
//   tokens.readsUnavailable = true;     // "cannot read now" (locked keyring)
//   tokens.savesFail = true;            // the next saves fail
//   tokens.holdLoads(true);             // loads wait until releaseLoads()
//   tokens.holdSaves(true);             // saves wait until releaseSaves()
//
// Answers come without waiting on anything unless loads are held.
class FakeTokenStore : public QObject, public DeviceTokenStore {
    Q_OBJECT
public:
    std::optional<QString> stored; // what the secret store holds
    bool readsUnavailable = false;
    bool savesFail = false;
    bool deletesFail = false;

    int loadCount = 0;
    int saveCount = 0;
    int deleteCount = 0;
    QList<QString> savedTokens; // every token a successful save stored, in order

    QCoro::Task<TokenRead> load() override;
    QCoro::Task<TokenWrite> save(QString token) override;
    QCoro::Task<TokenWrite> deleteToken() override;

    // While held, load() waits; releaseLoads() lets every waiting load answer
    // (with the state at that moment).
    void holdLoads(bool hold) { m_hold = hold; }
    int pendingLoads() const { return m_pending; }
    void releaseLoads();

    // The same for save(): a held save answers (with savesFail at that
    // moment) once releaseSaves() is called.
    void holdSaves(bool hold) { m_holdSaves = hold; }
    int pendingSaves() const { return m_pendingSaves; }
    void releaseSaves();

Q_SIGNALS:
    void released();
    void savesReleased();

private:
    // Waits for `release` while `held`; false when the store went away.
    QCoro::Task<bool> waitWhileHeld(bool held, int &pending, void (FakeTokenStore::*release)());

    bool m_hold = false;
    int m_pending = 0;
    bool m_holdSaves = false;
    int m_pendingSaves = 0;
};

} // namespace qbk::test
