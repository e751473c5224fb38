#pragma once

#include "crash/pending_crash.h"

#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace qbk {

class CapsuleTextButton;
class DisclosureButton;

// Asks, for one crash of the previous run, whether to send its report: what
// a report holds, the exact document that would be sent (behind "See what
// will be sent"), "Not now" and "Send report" (the default: Return presses
// it). The view changes nothing itself; it only runs the actions it was
// given. 460 wide, its height follows the content. Assistive technology
// reads it as a dialog named by its title; whoever shows it gives the
// keyboard focus to sendButton().
class CrashConsentView : public QWidget {
    Q_OBJECT
public:
    CrashConsentView(PendingCrash crash, std::function<void()> onSend, std::function<void()> onNotNow,
                     QWidget *parent = nullptr);

    const PendingCrash &crash() const { return m_crash; }
    bool showDetail() const { return m_showDetail; }
    void setShowDetail(bool show);
    // The document as shown: the UTF-8 text of the crash's report, or "{}".
    QString documentText() const;
    static QString documentText(const PendingCrash &crash);

    // Parts, for tests.
    DisclosureButton *disclosure() const { return m_disclosure; }
    QPlainTextEdit *document() const { return m_document; }
    CapsuleTextButton *sendButton() const { return m_send; }
    CapsuleTextButton *notNowButton() const { return m_notNow; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    void applyColors();
    void fitHeight();

    PendingCrash m_crash;
    std::function<void()> m_onSend;
    std::function<void()> m_onNotNow;
    bool m_showDetail = false;
    DisclosureButton *m_disclosure = nullptr;
    QPlainTextEdit *m_document = nullptr;
    CapsuleTextButton *m_send = nullptr;
    CapsuleTextButton *m_notNow = nullptr;
};

} // namespace qbk
