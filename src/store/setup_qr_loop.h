#pragma once

#include "model/request_bodies.h"
#include "model/response_bodies.h"
#include "store/cancellable_loop.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace qbk {

class APIClient;
class Clock;

// The setup-QR pairing of an unpaired computer: asks the service for a code
// the phone app scans, shows it, and polls until an admin approves it; a
// code is replaced when it grows old or a poll is refused. Runs until it is
// cancelled, started again, or the computer is paired by any path. Each
// request goes on a fresh client without a token. The store owns one; its
// destruction ends a loop that is asleep, and a loop waiting for the
// network finds itself gone when it resumes. Main thread.
class SetupQrLoop : public QObject {
public:
    // What the loop needs of its owner; each runs synchronously.
    struct Hooks {
        // Whether the computer is paired by now: the loop then ends for good.
        std::function<bool()> isPaired;
        std::function<std::shared_ptr<APIClient>(const QUrl &serverURL)> makeClient;
        // The device description sent with the request for a code.
        std::function<PairDeviceInfo()> deviceInfo;
        // A new code is up: its picture, and when it expires; the error
        // line clears.
        std::function<void(const QImage &image, const QString &expiresAt)> showCode;
        // No code could be had; the previous code's picture stays up.
        std::function<void(const QString &error)> showError;
        // An admin approved the code.
        std::function<void(const PairRedeemResponse &response, const QUrl &serverURL)> approved;
    };

    SetupQrLoop(Clock *clock, QUrl serverURL, Hooks hooks);

    // Starts the loop anew, cancelling one that runs.
    void start();
    void cancel() { m_loop.cancel(); }
    bool isRunning() const { return m_loop.isRunning(); }
    bool isSleeping() const { return m_loop.isSleeping(); }

private:
    QCoro::Task<> run(quint64 loop);

    Clock *m_clock;
    QUrl m_serverURL;
    Hooks m_hooks;
    CancellableLoop m_loop;
};

} // namespace qbk
