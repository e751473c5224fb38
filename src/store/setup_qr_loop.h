#pragma once

#include "model/response_bodies.h"
#include "store/cancellable_loop.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>

namespace qbk {

class Clock;
class DeviceSession;
class PairingDevice;

// The setup-QR pairing of an unpaired computer: asks the service for a code
// the phone app scans, shows it, and polls until an admin approves it; a
// code is replaced when it grows old or a poll is refused. Runs until it is
// cancelled, started again, or the computer is paired by any path. Each
// request goes on a fresh client without a token. The store owns one; its
// destruction ends a loop that is asleep, and a loop waiting for the
// network finds itself gone when it resumes, at the latest as the store
// deletes the request's client (the request then ends at once, without a
// turn of the event loop). Main thread.
class SetupQrLoop : public QObject {
    Q_OBJECT
public:
    // Each request goes on a token-less client of `session` to `serverURL`,
    // describing `device`; the loop ends for good once `session` runs (the
    // computer is paired by any path). Both must outlive the loop.
    SetupQrLoop(Clock *clock, QUrl serverURL, const DeviceSession &session, const PairingDevice &device,
                QObject *parent = nullptr);

    // Starts the loop anew, cancelling one that runs.
    void start();
    void cancel() { m_loop.cancel(); }
    bool isRunning() const { return m_loop.isRunning(); }
    bool isSleeping() const { return m_loop.isSleeping(); }
    // The tokens of the code shown last (its setup token and claim token),
    // which no crash report may hold; set before codeShown().
    const QStringList &shownCodeSecrets() const { return m_shownCodeSecrets; }

Q_SIGNALS:
    // A new code is up: its picture, and when it expires.
    void codeShown(const QImage &image, const QString &expiresAt);
    // No code could be had; the previous code stays up meanwhile.
    void codeFailed(const QString &error);
    // An admin approved the code. The loop has ended.
    void approved(const qbk::PairRedeemResponse &response, const QUrl &serverURL);

private:
    QCoro::Task<> run(quint64 loop);
    bool isPaired() const;

    Clock *m_clock;
    QUrl m_serverURL;
    const DeviceSession &m_session;
    const PairingDevice &m_device;
    CancellableLoop m_loop;
    QStringList m_shownCodeSecrets;
};

} // namespace qbk
