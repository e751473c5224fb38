#pragma once

#include "platform/owned_sleep.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qbk {

class AppStore;
class QrCodeCard;
class TextLabel;

// The screen a station shows so that a staff member can sign in on it with
// the phone app: a title naming the station, the office, a sign-in QR code
// with its countdown, the caller's hint, an error line while the service
// cannot be reached, and a full-width quit button.
//
// While the screen is shown it asks the service for a fresh code through
// the store (AppStore::requestStationSignInQr()): at once, then every
// `rotateAfter` seconds; 10 s after a failure and 30 s after HTTP 429.
// Hiding the screen (or destroying it) ends the loop at once; an answer that
// arrives afterwards changes nothing. A round that finds the store without a
// session ends the loop, and only showing the screen again starts it anew. All sleeps and the
// countdown run on the shared clock (Clock::shared()).
//
// The embedding view learns of a sign-in from the store and stops showing
// this screen, which ends the loop.
class StationSignInQrView : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        QString stationName; // in the title "Sign in to %@"
        QString officeName; // shown verbatim under the title
        QString signInHint; // localisation key of the card's caption
        std::function<void()> onBack; // when set, a back control leads the title
        double rotateAfter = 50; // seconds between two codes; a bad value counts as 50
    };

    StationSignInQrView(AppStore *store, Fields fields, QWidget *parent = nullptr);
    ~StationSignInQrView() override;

    // The embedding view keeps these in step with the store.
    void setStationName(const QString &name);
    void setOfficeName(const QString &name);

    // Presentation state.
    const QImage &qrImage() const { return m_qrImage; }
    const std::optional<QString> &expiresAt() const { return m_expiresAt; }
    const std::optional<QString> &qrError() const { return m_qrError; }
    bool isRotating() const { return m_loop != 0; }
    // The loop sleeps towards its next request.
    bool isWaiting() const { return m_sleep.isSleeping(); }
    bool hasBackControl() const { return bool(m_fields.onBack); }
    QString title() const;
    double rotateAfter() const { return m_fields.rotateAfter; }

    // Shows a state without the service, for previews (the gallery); a
    // running loop replaces it with its next answer.
    void showPreview(const QImage &image, const std::optional<QString> &expiresAt, const std::optional<QString> &error);

    // The lifecycle hooks (called by show and hide events).
    void startRotation();
    void stopRotation();

    // Parts, for tests and the gallery.
    QrCodeCard *card() const { return m_card; }
    TextLabel *errorLine() const { return m_error; }
    QWidget *backControl() const { return m_back; }
    TextLabel *titleLabel() const { return m_title; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<> rotateLoop(quint64 loop);
    void showCode(const QImage &image);
    void setQrError(const std::optional<QString> &error);

    QPointer<AppStore> m_store;
    Fields m_fields;
    QImage m_qrImage;
    std::optional<QString> m_expiresAt;
    std::optional<QString> m_qrError;
    // The running loop's number (0: none); every start takes a new one.
    quint64 m_loop = 0;
    quint64 m_loopCounter = 0;
    // Where the loop sleeps; stopping drops a sleeping loop at once.
    OwnedSleep m_sleep;

    QWidget *m_back = nullptr;
    TextLabel *m_title = nullptr;
    TextLabel *m_office = nullptr;
    QrCodeCard *m_card = nullptr;
    TextLabel *m_error = nullptr;
};

} // namespace qbk
