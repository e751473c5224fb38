#pragma once

// The crash-consent sheet: CrashConsentView on a card at the top of a view
// (the tray panel or the main window), over a dimmed view whose content it
// keeps from being used while it shows. Escape dismisses it.
//
// ConsentSheetHost puts the sheet over its view for as long as the crash
// reporter offers a crash. Every view that can offer the crash has a host on
// the one reporter, so an answer given in one view takes the sheet from the
// others as well.

#include "crash/pending_crash.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace qbk {

class CrashConsentView;
class CrashReporter;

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

class ConsentSheetHost : public QObject {
    Q_OBJECT
public:
    // Shows the sheet over `view` while `reporter` (may be null: never)
    // offers a crash. `cover(true)` makes what lies under the sheet take no
    // input, `cover(false)` gives it back. While the sheet shows, the view's
    // minimum size is `viewMinimum` grown to what the sheet needs.
    ConsentSheetHost(CrashReporter *reporter, QWidget *view, QSize viewMinimum, std::function<void(bool)> cover);

    ConsentSheet *sheet() const { return m_sheet; }
    // "Not now", and the sheet closed without either button: the offered
    // crash is dropped and its consent file deleted.
    void decline();
    // Puts the sheet back on top (after the view added a part) and gives
    // its default button ("Send report") the keyboard focus when the view
    // shows.
    void raise();
    void focus();
    // "Send report" while the sheet shows, else null.
    QWidget *defaultButton() const;

Q_SIGNALS:
    // The sheet opened or closed, or what it needs changed size.
    void sheetChanged();

private:
    void refresh();
    void close();

    QPointer<CrashReporter> m_reporter;
    QWidget *m_view;
    QSize m_viewMinimum;
    std::function<void(bool)> m_cover;
    ConsentSheet *m_sheet = nullptr;
    QString m_crashId;
};

} // namespace qbk
