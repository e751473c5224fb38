#include "shell/consent_sheet.h"

#include "crash/crash_reporter.h"
#include "views/crash_consent_view.h"
#include "views/palette.h"
#include "views/plain_buttons.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace qbk {

void SheetCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::cardBackground().resolve());
    p.setPen(Palette::hairline().resolve());
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

ConsentSheet::ConsentSheet(PendingCrash crash, std::function<void()> onSend, std::function<void()> onNotNow,
                           QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("consentSheet"));
    m_card = new SheetCard(this);
    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_view = new CrashConsentView(std::move(crash), std::move(onSend), std::move(onNotNow), m_card);
    layout->addWidget(m_view);
    // The consent view's height changes with its disclosure.
    m_view->installEventFilter(this);
    m_card->installEventFilter(this);
    parent->installEventFilter(this);
    fit();
    m_cardSize = m_card->size();
}

QSize ConsentSheet::minimumSizeHint() const { return m_card->sizeHint() + QSize(2 * kMargin, 2 * kMargin); }

void ConsentSheet::fit()
{
    if (QWidget *p = parentWidget())
        setGeometry(p->rect());
    m_card->adjustSize();
    m_card->move(std::max(kMargin, (width() - m_card->width()) / 2), kMargin);
    raise();
}

bool ConsentSheet::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((watched == parentWidget() && type == QEvent::Resize)
        || ((watched == m_view || watched == m_card) && (type == QEvent::Resize || type == QEvent::LayoutRequest))) {
        fit();
        if (m_card->size() != m_cardSize) {
            m_cardSize = m_card->size();
            Q_EMIT neededSizeChanged();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConsentSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Q_EMIT dismissed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ConsentSheet::mousePressEvent(QMouseEvent *event)
{
    // The panel under the sheet takes no clicks; a click beside the card
    // does not dismiss it either (only the buttons and Escape do).
    event->accept();
}

void ConsentSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A veil of the panel's own background: the content shows through, faded, in
    // either appearance.
    p.fillRect(rect(), Palette::background().opacity(0.6).resolve());
}

ConsentSheetHost::ConsentSheetHost(CrashReporter *reporter, QWidget *view, QSize viewMinimum,
                                   std::function<void(bool)> cover)
    : QObject(view), m_reporter(reporter), m_view(view), m_viewMinimum(viewMinimum), m_cover(std::move(cover))
{
    if (reporter)
        connect(reporter, &CrashReporter::awaitingConsentChanged, this, &ConsentSheetHost::refresh);
    refresh();
}

void ConsentSheetHost::refresh()
{
    const std::optional<PendingCrash> crash = m_reporter ? m_reporter->awaitingConsent() : std::nullopt;
    if (!crash) {
        close();
        return;
    }
    if (m_sheet && m_crashId == crash->id)
        return;
    close();
    QPointer<ConsentSheetHost> self(this);
    m_sheet = new ConsentSheet(
        *crash,
        [self] {
            // Queuing clears the offer, which closes the sheet; when it
            // fails the crash stays offered and the sheet stays.
            if (self && self->m_reporter)
                self->m_reporter->sendConsented();
        },
        [self] {
            if (self)
                self->decline();
        },
        m_view);
    m_crashId = crash->id;
    connect(m_sheet, &ConsentSheet::dismissed, this, &ConsentSheetHost::decline);
    connect(m_sheet, &ConsentSheet::neededSizeChanged, this, [this] {
        if (!m_sheet)
            return;
        m_view->setMinimumSize(m_viewMinimum.expandedTo(m_sheet->minimumSizeHint()));
        Q_EMIT sheetChanged();
    });
    m_cover(true);
    // A view smaller than the sheet grows for as long as it shows.
    m_view->setMinimumSize(m_viewMinimum.expandedTo(m_sheet->minimumSizeHint()));
    m_sheet->show();
    m_sheet->raise();
    focus();
    Q_EMIT sheetChanged();
}

void ConsentSheetHost::close()
{
    if (!m_sheet)
        return;
    // The sheet may be closing from inside one of its own buttons' actions:
    // it goes once that action has returned.
    m_sheet->hide();
    m_sheet->deleteLater();
    m_sheet = nullptr;
    m_crashId.clear();
    m_view->setMinimumSize(m_viewMinimum);
    m_cover(false);
    Q_EMIT sheetChanged();
}

void ConsentSheetHost::decline()
{
    if (m_reporter)
        m_reporter->declineAwaiting();
}

void ConsentSheetHost::raise()
{
    if (m_sheet)
        m_sheet->raise();
}

void ConsentSheetHost::focus()
{
    if (m_sheet && m_view->isVisible())
        defaultButton()->setFocus(Qt::OtherFocusReason);
}

QWidget *ConsentSheetHost::defaultButton() const { return m_sheet ? m_sheet->consentView()->sendButton() : nullptr; }

} // namespace qbk
