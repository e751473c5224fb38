#pragma once

#include "views/plain_buttons.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace qbk {

class AppStore;
class ProgressSpinner;
class QrCodeCard;
class TextLabel;

// The "Pair device" button: yellow while a code can be sent, grey with white
// text otherwise; a small spinner and "Pairing…" while a code is redeemed.
class PairDeviceButton : public PlainButton {
    Q_OBJECT
public:
    explicit PairDeviceButton(QWidget *parent = nullptr);
    void setState(bool canSubmit, bool busy);
    QString label() const;
    Color fill() const;
    Color textColor() const;
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QRectF contentRect() const;
    bool m_canSubmit = false;
    bool m_busy = false;
    ProgressSpinner *m_spinner;
};

// The screen of a computer that is not paired with an office. Two modes:
// the setup QR code that the store keeps requesting while unpaired (for an
// office admin to scan with the phone app), with the store's notice and
// error under it; or a field for the 8-character code from the web admin,
// redeemed through the store. A footnote links the terms of service and the
// privacy policy. The store's setup-QR pairing goes on in both modes, and
// its keychain notice (a keyring still locked) shows under the header in
// both. Switching modes takes the keyboard focus to the new section.
class PairingView : public QWidget {
    Q_OBJECT
public:
    explicit PairingView(AppStore *store, QWidget *parent = nullptr);

    // The code as the field keeps it: upper case (full case mapping: "ß"
    // becomes "SS"), only the Unicode letters and numbers, whole characters
    // (a letter keeps its combining marks and counts once), the first 8 of
    // them, with a hyphen after the fourth when there are more than four.
    static QString formatCode(const QString &text);

    // The code that is sent: formatCode() of the field.
    QString normalizedCode() const;
    // Not busy, in code mode and a complete code (four, "-", four).
    bool canSubmit() const;
    bool manualMode() const { return m_manualMode; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // "Pair with a code" and "Show the setup QR instead"; both clear the
    // error.
    void showManualEntry() { setManualMode(true); }
    void setManualMode(bool manual);
    // Redeems the code; the action of "Pair device". Does nothing unless
    // canSubmit().
    void submit();

    // How a legal link is opened (the desktop's URL handler by default).
    // Only LegalLinks' addresses are ever passed on.
    void setUrlOpener(std::function<void(const QUrl &)> opener) { m_openUrl = std::move(opener); }
    void openLink(const QString &link);

    // A state without the store or the service, for previews (the gallery).
    struct Preview {
        QImage setupImage;
        std::optional<QString> setupExpiresAt, setupNotice, setupError;
        bool busy = false;
        std::optional<QString> errorMessage;
    };
    void showPreview(const Preview &preview);

    // Parts, for tests and the gallery.
    QLineEdit *codeField() const { return m_field; }
    PairDeviceButton *pairButton() const { return m_pairButton; }
    QWidget *setupSection() const { return m_setupSection; }
    QWidget *manualSection() const { return m_manualSection; }
    TextLabel *captionLine() const { return m_caption; }
    TextLabel *noticeLine() const { return m_notice; }
    TextLabel *setupErrorLine() const { return m_setupError; }
    TextLabel *errorLine() const { return m_error; }
    // The store's keychain notice, under the header in both modes.
    TextLabel *keychainNoticeLine() const { return m_keychainNotice; }
    QLabel *footnote() const { return m_footnote; }
    QrCodeCard *setupCard() const { return m_card; }
    PlainButton *manualEntryButton() const { return m_manualButton; }
    PlainButton *setupQrButton() const { return m_setupButton; }
    // The footnote's markup (the only rich text of the screen: every text
    // in it is escaped, the links are LegalLinks').
    static QString footnoteHtml();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QCoro::Task<> redeem(QString code);
    void codeChanged(const QString &text);
    void refresh();
    void refreshSetup();
    void refreshKeychainNotice();
    void showSetup(const QImage &image, const std::optional<QString> &expiresAt, const std::optional<QString> &notice,
                   const std::optional<QString> &error);
    void applyAppearance();

    QPointer<AppStore> m_store;
    bool m_manualMode = false;
    bool m_busy = false;
    std::optional<QString> m_errorMessage;
    std::function<void(const QUrl &)> m_openUrl;

    TextLabel *m_caption = nullptr;
    TextLabel *m_keychainNotice = nullptr;
    QWidget *m_setupSection = nullptr;
    QrCodeCard *m_card = nullptr;
    TextLabel *m_notice = nullptr;
    TextLabel *m_setupError = nullptr;
    PlainButton *m_manualButton = nullptr;
    QWidget *m_manualSection = nullptr;
    QLineEdit *m_field = nullptr;
    TextLabel *m_error = nullptr;
    PairDeviceButton *m_pairButton = nullptr;
    PlainButton *m_setupButton = nullptr;
    QLabel *m_footnote = nullptr;
};

} // namespace qbk
