#include "shell/consent_sheet.h"

#include "views/crash_consent_view.h"
#include "views/palette.h"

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

} // namespace qbk
