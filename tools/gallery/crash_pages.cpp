// The crash consent view as the panel's sheet shows it: collapsed, and with
// the document disclosed.
#include "gallery.h"

#include "crash/crash_fixture.h"
#include "crash/crash_payload.h"
#include "crash/pending_crash.h"
#include "shell/consent_sheet.h"
#include "views/crash_consent_view.h"

#include <QVBoxLayout>

namespace qbk::gallery {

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
    c.pairedAtCapture = true;
    for (int i = 0; i < 24; ++i)
        c.stack += QString::number(i) + QStringLiteral(" quillbrook(+0x") + QString::number(0x612b + i * 0x40, 16)
            + QStringLiteral(") [0x55f199c8") + QString::number(0xa12b + i * 0x40, 16) + QStringLiteral("]\n");
    // The document as the reporter builds it, from fixed facts of a machine.
    c.wireData = encodeCrashReport(test::payloadFor(c));
    return c;
}

namespace {

// The sheet: the view on the panel sheet's card.
QWidget *sheet(QWidget *content)
{
    auto *card = new SheetCard;
    auto *l = new QVBoxLayout(card);
    l->setContentsMargins(1, 1, 1, 1);
    l->addWidget(content);
    return card;
}

QWidget *consentPage(bool expanded)
{
    QWidget *page = column();
    auto *view = new CrashConsentView(
        sampleCrash(), [] {}, [] {});
    view->setShowDetail(expanded);
    addSection(page, expanded ? QStringLiteral("Consent, document shown") : QStringLiteral("Consent"), sheet(view));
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
