// The crash consent view as the panel's sheet shows it: collapsed, and with
// the document disclosed.
#include "gallery.h"

#include "crash/pending_crash.h"
#include "views/crash_consent_view.h"
#include "views/palette.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qbk::gallery {

namespace {

// A report as the reporter stores it: compact, keys sorted, "/" escaped.
PendingCrash sampleCrash()
{
    PendingCrash c;
    c.id = QStringLiteral("3f2a9c1e-7b4d-4e8a-9c2b-5d6e7f8a9b0c");
    c.at = QDateTime(QDate(2026, 1, 5), QTime(8, 30, 15), Qt::UTC);
    c.kind = QStringLiteral("crash");
    c.reason = QStringLiteral("Fatal SIGSEGV");
    c.screen = QStringLiteral("queue");
    c.uptimeMs = 1800250;
    QByteArray stack;
    for (int i = 0; i < 24; ++i)
        stack += QByteArray::number(i) + " quillbrook(+0x" + QByteArray::number(0x612b + i * 0x40, 16) + ") [0x55f199c8"
            + QByteArray::number(0xa12b + i * 0x40, 16) + "]\\n";
    c.wireData = "{\"app\":{\"channel\":\"release\",\"platform\":\"macos\",\"version\":\"1.4.2 (142)\"},"
                 "\"at\":\"2026-01-05T08:30:15Z\",\"consent\":\"once\",\"context\":{\"lowMemory\":false,"
                 "\"paired\":true,\"screen\":\"queue\",\"uptimeMs\":1800250},"
                 "\"id\":\"3f2a9c1e-7b4d-4e8a-9c2b-5d6e7f8a9b0c\",\"kind\":\"crash\",\"reason\":\"Fatal SIGSEGV\","
                 "\"stack\":\""
        + stack
        + "\",\"system\":{\"locale\":\"en_US\",\"model\":\"ThinkPad X1 Carbon\\/Gen 9\",\"os\":\"Linux 6.1.0\"}}";
    return c;
}

// The sheet: the view on the card background with a hairline border.
class Sheet : public QWidget {
public:
    explicit Sheet(QWidget *content)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(1, 1, 1, 1);
        l->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Palette::cardBackground().resolve());
        p.setPen(Palette::hairline().resolve());
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

QWidget *consentPage(bool expanded)
{
    QWidget *page = column();
    auto *view = new CrashConsentView(
        sampleCrash(), [] {}, [] {});
    view->setShowDetail(expanded);
    addSection(page, expanded ? QStringLiteral("Consent, document shown") : QStringLiteral("Consent"), new Sheet(view));
    return page;
}

} // namespace

QList<Page> crashPages()
{
    return {
        {QStringLiteral("crash-consent"), 494, [] { return consentPage(false); }},
        {QStringLiteral("crash-consent-expanded"), 494, [] { return consentPage(true); }},
    };
}

} // namespace qbk::gallery
