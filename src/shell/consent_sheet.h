#pragma once

// The crash-consent sheet of the tray panel: CrashConsentView on a card at
// the top of the panel, over a dimmed panel whose content it keeps from
// being used while it shows. Escape dismisses it.

#include "crash/pending_crash.h"

#include <QWidget>

#include <functional>

namespace qbk {

class CrashConsentView;

// A sheet's card: the card background inside a hairline border.
class SheetCard : public QWidget {
public:
    explicit SheetCard(QWidget *parent = nullptr) : QWidget(parent) { }

protected:
    void paintEvent(QPaintEvent *event) override;
};

class ConsentSheet : public QWidget {
    Q_OBJECT
public:
    // Covers `parent` (and follows its size); `onSend` and `onNotNow` are the
    // consent view's two buttons.
    ConsentSheet(PendingCrash crash, std::function<void()> onSend, std::function<void()> onNotNow, QWidget *parent);

    CrashConsentView *consentView() const { return m_view; }
    // The size the sheet needs: the card and its margin.
    QSize minimumSizeHint() const override;

    static constexpr int kMargin = 10;

Q_SIGNALS:
    // Escape: closed without either button.
    void dismissed();
    // The card changed its size (the document was shown or hidden).
    void neededSizeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fit();

    CrashConsentView *m_view = nullptr;
    QWidget *m_card = nullptr;
    QSize m_cardSize;
};

} // namespace qbk
