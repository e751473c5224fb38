/*
 * Drives the pairing view through its public accessors and simulated keys and clicks, then checks
 * the resulting text, focus, visibility and requests. Tests of formatting, modes, links and focus
 * build the view with a null store. Tests of pairing, revocation and the locked keyring take a
 * store from a StoreFixture, whose scripted peer, token storage and clock stand in for the outside
 * world. Those scripts and token states must be in place before the step that triggers the request
 * or read, and the tests then wait for the outcome with the event loop running. Slots ending in
 * _data supply the rows for the test of the same name.
 */
#include "server/api_error.h"
#include "support/store_fixture.h"
#include "support/test_main.h"
#include "views/legal_links.h"
#include "views/pairing_view.h"
#include "views/panel_controls.h"
#include "views/text_label.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextDocument>

using namespace qbk;
using namespace qbk::test;

// The pairing screen: the code's formatting rule, when it may be sent, the
// two modes, the footnote's links, and pairing by code against a store on
// the loopback office service.
class TestPairingView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void formatCode_data();
    void formatCode();
    void typingKeepsTheFieldFormatted();
    void canSubmit_data();
    void canSubmit();
    void modesAndCaption();
    void storeNoticeAndErrorShowNoticeFirst();
    void footnoteLinksOnlyTheLegalPages();
    void legalLinks_data();
    void legalLinks();
    void pairingByCodeSucceeds_data();
    void pairingByCodeSucceeds();
    void refusedCodeShowsTheErrorAndKeepsTheCode();
    void legalLinksByTabAndReturn();
    void keychainNoticeWhileTheKeyringIsLocked();
    void switchingModesTakesTheFocus();
};

// Qt Test runs this once, before the first test. The appearance is shared by the whole process, so
// pinning it to light here makes palette colours resolve the same way whatever the desktop's own
// setting.
void TestPairingView::initTestCase() { Appearance::shared().setOverride(ColorScheme::light); }

// Taken together the rows spell out the rule: upper-case the input, keep letters and digits of any
// script, drop the rest, cut to eight characters, and put a hyphen after the fourth only when a
// fifth follows.
void TestPairingView::formatCode_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two letters") << "ab"
                                 << "AB";
    QTest::newRow("four") << "abcd"
                          << "ABCD";
    // The hyphen arrives with the fifth character, not after the fourth. Deleting that fifth
    // character therefore leaves plain "ABCD" with no dangling hyphen.
    QTest::newRow("fifth brings the hyphen") << "abcde"
                                             << "ABCD-E";
    QTest::newRow("eight") << "abcd1234"
                           << "ABCD-1234";
    QTest::newRow("already formatted") << "ABCD-1234"
                                       << "ABCD-1234";
    // Separators are removed before counting: twelve letters remain, the first eight are kept, and
    // the hyphen goes in at its own place whatever the paste contained.
    QTest::newRow("paste with space and hyphen") << "abcd efgh-ijkl"
                                                 << "ABCD-EFGH";
    QTest::newRow("hyphen inside four") << "ab-cd"
                                        << "ABCD";
    QTest::newRow("only separators") << " - _ . "
                                     << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("over-long") << "abcdefghijklmnopqrstuvwxyz0123456789"
                               << "ABCD-EFGH";
    // The cut comes after upper-casing. Eight typed characters become the nine of STRASSE12, so
    // the final 2 is lost and STRASSE1 is split as STRA-SSE1.
    QTest::newRow("sharp s is two") << QString::fromUtf8("straße12") << "STRA-SSE1";
    QTest::newRow("ligature fi is two") << QString::fromUtf8("\uFB01x") << "FIX";
    QTest::newRow("accented letters") << QString::fromUtf8("éàü") << QString::fromUtf8("ÉÀÜ");
    // A combining mark belongs to the letter before it and takes no place of its own. The input
    // holds five letters, so the hyphen falls after D; counting UTF-16 units would have put it
    // after C.
    QTest::newRow("combining mark counts once")
        << QString::fromUtf8("e\u0301bcde") << QString::fromUtf8("E\u0301BCD-E");
    // The eighth letter is the second e. Its mark stays with it although the limit is reached, and
    // only the h after it is cut.
    QTest::newRow("combining mark kept at the cut")
        << QString::fromUtf8("abcdefge\u0301h") << QString::fromUtf8("ABCD-EFGE\u0301");
    // With no letter before it the mark has nothing to attach to, so it must not survive at the
    // start of the code.
    QTest::newRow("lone combining mark dropped") << QString::fromUtf8("\u0301ab") << "AB";
    QTest::newRow("cyrillic") << QString::fromUtf8("абвгдеёж") << QString::fromUtf8("АБВГ-ДЕЁЖ");
    QTest::newRow("greek") << QString::fromUtf8("αβγ") << QString::fromUtf8("ΑΒΓ");
    QTest::newRow("cjk") << QString::fromUtf8("漢字") << QString::fromUtf8("漢字");
    // Digits of other scripts count like ASCII ones and are not converted: the fifth brings the
    // hyphen here too.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢٣٤٥") << QString::fromUtf8("١٢٣٤-٥");
    // The small numeral twelve is a single character with its own upper-case form. It is kept as
    // one character, not spelled out as XII.
    QTest::newRow("roman numeral") << QString::fromUtf8("ⅻ1") << QString::fromUtf8("Ⅻ1");
    QTest::newRow("fullwidth") << QString::fromUtf8("ａｂ１") << QString::fromUtf8("ＡＢ１");
    // This letter lies outside the basic plane and takes two UTF-16 units in a QString. Filtering
    // unit by unit would lose it or split the pair.
    QTest::newRow("astral letter") << QString::fromUtf8("𝐀b") << QString::fromUtf8("𝐀B");
    QTest::newRow("emoji and symbols dropped") << QString::fromUtf8("😀a€b©") << "AB";
    // The last of these is a zero-width space, which could slip in unseen with pasted text.
    QTest::newRow("control characters dropped") << QString::fromUtf8("a\tb\nc\u200Bd") << "ABCD";
}

void TestPairingView::formatCode()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // Compares the whole string, so a misplaced hyphen fails as surely as a wrong letter.
    QCOMPARE(PairingView::formatCode(input), expected);
    // Formatting is stable.
    QCOMPARE(PairingView::formatCode(expected), expected);
}

// Checks the same rule as formatCode, but live: the text is rewritten while keys arrive, so the
// cursor has to be kept in place as well.
void TestPairingView::typingKeepsTheFieldFormatted()
{
    PairingView view(nullptr);
    view.showManualEntry();
    view.show();
    QLineEdit *field = view.codeField();
    field->setFocus();
    QTest::keyClicks(field, "ab");
    QCOMPARE(field->text(), QStringLiteral("AB"));
    // The typed space and hyphen vanish, leaving C, D and E after AB. The hyphen in the result is
    // the one the formatter puts in.
    QTest::keyClicks(field, "c d-e");
    QCOMPARE(field->text(), QStringLiteral("ABCD-E"));
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(field->text(), QStringLiteral("ABCD")); // the hyphen goes with the E
    // Only e to h fit after ABCD; i and j go beyond eight characters and leave the text unchanged.
    QTest::keyClicks(field, "efghij");
    QCOMPARE(field->text(), QStringLiteral("ABCD-EFGH"));
    // Typing in the middle keeps the cursor after the typed letter.
    field->setText(QStringLiteral("ABCD-EF"));
    // Position 2 is between B and C. Typing x gives the letters ABXCDEF, which regroup as
    // ABXC-DEF: D moves behind the hyphen, and the cursor belongs at 3, right after X.
    field->setCursorPosition(2);
    QTest::keyClicks(field, "x");
    QCOMPARE(field->text(), QStringLiteral("ABXC-DEF"));
    QCOMPARE(field->cursorPosition(), 3);
    // Return sends only a complete code: seven characters stay as they are
    // (without a store a send would fail at once and show why).
    field->setText(QStringLiteral("ABCD123"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!view.isBusy());
    QVERIFY(!view.errorMessage());
}

// A code may be sent only in manual mode and only when its formatted form has eight characters.
void TestPairingView::canSubmit_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("expected");
    QTest::newRow("setup QR mode") << false << "ABCD1234" << false;
    QTest::newRow("seven") << true << "ABCD123" << false;
    QTest::newRow("eight") << true << "abcd1234" << true;
    // Seven characters are typed, but the sharp s becomes SS, giving ABCDEFSS, which is complete.
    QTest::newRow("sharp s makes eight") << true << QString::fromUtf8("abcdefß") << true;
    // Four accented e's and abc make seven letters, although the string is eleven UTF-16 units
    // long. A plain length check would wrongly accept it.
    QTest::newRow("combining marks count once")
        << true << QString::fromUtf8("e\u0301e\u0301e\u0301e\u0301abc") << false;
    QTest::newRow("empty") << true << "" << false;
}

void TestPairingView::canSubmit()
{
    QFETCH(bool, manual);
    QFETCH(QString, code);
    QFETCH(bool, expected);
    PairingView view(nullptr);
    // The text is set before the mode, so the manual rows also show that changing the mode
    // re-evaluates a code already in the field.
    view.codeField()->setText(code);
    view.setManualMode(manual);
    QCOMPARE(view.canSubmit(), expected);
    // The button has to agree with canSubmit() in both its enabled state and its colours.
    PairDeviceButton *button = view.pairButton();
    QCOMPARE(button->isEnabled(), expected);
    QCOMPARE(button->label(), QStringLiteral("Pair device"));
    if (expected) {
        QCOMPARE(button->fill().resolve(), Palette::brandYellow().resolve());
        QCOMPARE(button->textColor().resolve(), Palette::inkOnYellow().resolve());
    } else {
        // A disabled button is muted ink at 40 percent with white text. Both sides are resolved
        // first, so concrete colours are compared.
        QCOMPARE(button->fill().resolve(), Palette::mutedInk().opacity(0.4).resolve());
        QCOMPARE(button->textColor().resolve(), QColor(Qt::white));
    }
}

void TestPairingView::modesAndCaption()
{
    PairingView view(nullptr);
    // QWidget::isVisible() is false while a parent is hidden. Without showing the view first, the
    // negative checks below would pass for the wrong reason.
    view.show();
    QVERIFY(!view.manualMode());
    QVERIFY(view.setupSection()->isVisible());
    QVERIFY(!view.manualSection()->isVisible());
    QVERIFY(!view.captionLine()->isVisible());
    QTest::mouseClick(view.manualEntryButton(), Qt::LeftButton, {}, view.manualEntryButton()->rect().center());
    QVERIFY(view.manualMode());
    QVERIFY(!view.setupSection()->isVisible());
    QVERIFY(view.manualSection()->isVisible());
    QVERIFY(view.captionLine()->isVisible());
    QCOMPARE(view.captionLine()->text(),
             QStringLiteral("Pair this computer with your office. Generate a code in the web admin."));
    // The caption wraps and is never cut (once the posted layout has run).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    TextLabel *caption = view.captionLine();
    QVERIFY(caption->lines(caption->width()).size() > 1);
    QCOMPARE(caption->height(), caption->heightForWidth(caption->width()));
    view.codeField()->setText(QStringLiteral("ABCD1234"));
    QTest::mouseClick(view.setupQrButton(), Qt::LeftButton, {}, view.setupQrButton()->rect().center());
    QVERIFY(!view.manualMode());
    QVERIFY(!view.captionLine()->isVisible());
    view.showManualEntry();
    QCOMPARE(view.codeField()->text(), QStringLiteral("ABCD-1234")); // kept across the switch
}

void TestPairingView::storeNoticeAndErrorShowNoticeFirst()
{
    // A paired computer is revoked: the store shows its notice and asks for
    // a setup code, which fails, so its error line shows as well.
    StoreFixture f;
    // The pairing has to be stored before makeStore(), so that the store starts out as a paired
    // device that can then be revoked.
    f.storePairing(DeviceRole::room);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    PairingView view(&store);
    view.show();
    QVERIFY(!view.noticeLine()->isVisible());
    QVERIFY(!view.setupErrorLine()->isVisible());
    // The failing answer is set before the revocation, because the revocation itself sets off the
    // request for a setup code.
    f.peer.setAnswer("POST", "pair/request", PeerAnswer::json(500, R"({"error":"internal"})"));
    // Enters the store's revocation handling directly, without the peer having to send anything.
    AppStoreTestAccess::handleDeviceRevoked(store);
    QVERIFY(
        QTest::qWaitFor([&] { return view.noticeLine()->isVisible() && view.setupErrorLine()->isVisible(); }, 10000));
    // QVERIFY leaves the test when the wait fails, so the two optionals are read only once both
    // lines are showing.
    QCOMPARE(view.noticeLine()->text(), *store.setupQrNotice());
    QCOMPARE(view.setupErrorLine()->text(), *store.setupQrError());
    QVERIFY(view.noticeLine()->geometry().bottom() < view.setupErrorLine()->geometry().top());
    QVERIFY(view.setupCard()->image().isNull());
    // The next request brings a code: the card shows it, the error goes.
    f.peer.clearScripts();
    // The retry is timed by the fixture's clock, so moving it on eight seconds brings the next
    // request without sleeping. The failing script is cleared beforehand, or that request would
    // fail as well.
    f.clock.advance(std::chrono::seconds(8));
    QVERIFY(QTest::qWaitFor([&] { return !view.setupCard()->image().isNull(); }, 10000));
    QVERIFY(!view.setupErrorLine()->isVisible());
    QVERIFY(view.setupCard()->countdownText());
}

void TestPairingView::footnoteLinksOnlyTheLegalPages()
{
    // The HTML is checked twice: rendered to plain text for the wording the user reads, and
    // searched for href values to prove that it links to these two targets, in this order, and
    // nothing else.
    const QString html = PairingView::footnoteHtml();
    QTextDocument doc;
    doc.setHtml(html);
    QCOMPARE(doc.toPlainText(), QStringLiteral("By pairing, you agree to the Terms of Service and Privacy Policy."));
    QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    QStringList targets;
    for (const auto &m : href.globalMatch(html))
        targets.append(m.captured(1));
    QCOMPARE(targets,
             QStringList({LegalLinks::terms().toString(QUrl::FullyEncoded),
                          LegalLinks::privacy().toString(QUrl::FullyEncoded)}));

    PairingView view(nullptr);
    QList<QUrl> opened;
    // The replacement opener records the addresses, so no browser is started. Of the four links
    // passed to openLink(), only the two legal pages may reach it; the foreign site and the local
    // file are dropped.
    view.setUrlOpener([&](const QUrl &url) { opened.append(url); });
    view.openLink(LegalLinks::terms().toString());
    view.openLink(LegalLinks::privacy().toString());
    view.openLink(QStringLiteral("https://example.invalid/terms"));
    view.openLink(QStringLiteral("file:///etc/passwd"));
    QCOMPARE(opened, QList<QUrl>({LegalLinks::terms(), LegalLinks::privacy()}));
    QCOMPARE(view.footnote()->textFormat(), Qt::RichText);
    // If the label opened links itself, Qt would hand them straight to the desktop and bypass the
    // filter in openLink().
    QVERIFY(!view.footnote()->openExternalLinks());
}

// A usable site is an https address with a host and without user, query or fragment. Blanks around
// it are trimmed, and a path is kept as a prefix for the pages.
void TestPairingView::legalLinks_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("terms"); // empty: not a usable site
    QTest::newRow("https") << "https://quillbrook.app"
                           << "https://quillbrook.app/terms";
    // The site's trailing slash and the leading slash of "/terms" must join as one, not as
    // "//terms".
    QTest::newRow("trailing slash") << "https://quillbrook.app/"
                                    << "https://quillbrook.app/terms";
    // The page is appended to the site's path. Resolving "/terms" as a relative URL would replace
    // "/quillbrook" instead.
    QTest::newRow("with a path") << "https://example.com/quillbrook"
                                 << "https://example.com/quillbrook/terms";
    QTest::newRow("blanks trimmed") << "  https://quillbrook.app  "
                                    << "https://quillbrook.app/terms";
    QTest::newRow("http") << "http://quillbrook.app"
                          << "";
    QTest::newRow("query") << "https://quillbrook.app/?a=b"
                           << "";
    QTest::newRow("fragment") << "https://quillbrook.app/#x"
                              << "";
    QTest::newRow("user") << "https://me@quillbrook.app"
                          << "";
    // Three slashes leave the host empty: "terms" is parsed as the path, so there is no site to
    // link to.
    QTest::newRow("no host") << "https:///terms"
                             << "";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPairingView::legalLinks()
{
    QFETCH(QString, site);
    QFETCH(QString, terms);
    const std::optional<QUrl> url = LegalLinks::websiteFrom(site);
    // An empty expected value means the site must be refused, and then there is no URL to build a
    // page from.
    QCOMPARE(url.has_value(), !terms.isEmpty());
    if (url)
        QCOMPARE(LegalLinks::page(*url, QStringLiteral("/terms")), QUrl(terms));
    // The build's own links are https pages of the build's site.
    for (const QUrl &link : {LegalLinks::terms(), LegalLinks::privacy(), LegalLinks::eula()}) {
        QCOMPARE(link.scheme(), QStringLiteral("https"));
        QCOMPARE(link.host(), LegalLinks::website().host());
    }
    QVERIFY(LegalLinks::eula().path().endsWith(QStringLiteral("/eula")));
}

void TestPairingView::pairingByCodeSucceeds_data()
{
    QTest::addColumn<bool>("returnKey");
    QTest::newRow("the Pair device button") << false;
    QTest::newRow("Return in the code field") << true;
}

// Runs the same pairing once by button and once by Return, to show that both paths reach the same
// single request.
void TestPairingView::pairingByCodeSucceeds()
{
    QFETCH(bool, returnKey);
    // The fixture comes first and the view last: the view only borrows the store, and locals are
    // destroyed in reverse order, so it goes before what it points to.
    StoreFixture f;
    AppStore &store = f.makeStore();
    PairingView view(&store);
    view.show();
    view.showManualEntry();
    QTest::keyClicks(view.codeField(), "abcd1234");
    QCOMPARE(view.normalizedCode(), QStringLiteral("ABCD-1234"));
    QVERIFY(view.canSubmit());
    if (returnKey)
        QTest::keyClick(view.codeField(), Qt::Key_Return);
    else
        QTest::mouseClick(view.pairButton(), Qt::LeftButton, {}, view.pairButton()->rect().center());
    // Busy while the request runs: indicator, "Pairing…", no second press.
    QVERIFY(view.isBusy());
    QVERIFY(view.pairButton()->isBusy());
    QCOMPARE(view.pairButton()->label(), QStringLiteral("Pairing…"));
    QVERIFY(!view.pairButton()->isEnabled());
    QVERIFY(!view.canSubmit());
    // Two further attempts while the first is still running, one by call and one by key. Both must
    // be ignored, which the count of exactly one redeem request below confirms.
    view.submit();
    QTest::keyClick(view.codeField(), Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return store.isPaired(); }, 10000));
    QVERIFY(!view.isBusy());
    QVERIFY(!view.errorMessage());
    const QList<PeerHttpRequest> redeems = f.requestsFor("POST", "pair/redeem");
    QCOMPARE(redeems.size(), 1);
    // The code travels in its formatted form, with the hyphen, not as the eight characters typed.
    QVERIFY(redeems.first().body.contains("\"code\":\"ABCD-1234\""));
    // Being paired also means that the token handed out by the peer has been put into token
    // storage.
    QCOMPARE(f.tokens.stored, QString::fromUtf8(OfficePeer::defaultToken()));
}

void TestPairingView::refusedCodeShowsTheErrorAndKeepsTheCode()
{
    StoreFixture f;
    const QString message = QStringLiteral("That code has expired. Generate a new one.");
    // A queued answer serves one request. This test queues two refusals for its first two submits;
    // the third finds none left and gets the peer's ordinary answer.
    f.peer.queueAnswer(
        "POST", "pair/redeem",
        PeerAnswer::json(400, R"({"error":"invalid_code","message":"That code has expired. Generate a new one."})"));
    AppStore &store = f.makeStore();
    PairingView view(&store);
    view.show();
    view.showManualEntry();
    // Text set from code is formatted just like typed text: the field reads WXYZ-0000 further
    // down.
    view.codeField()->setText(QStringLiteral("wxyz-0000"));
    view.submit();
    QVERIFY(view.isBusy());
    QVERIFY(QTest::qWaitFor([&] { return !view.isBusy(); }, 10000));
    QVERIFY(!store.isPaired());
    // The expected text is built from the same status, code and message through APIError, so the
    // test follows that class's wording instead of repeating it.
    const QString expected = APIError::badStatus(400, QStringLiteral("invalid_code"), message).errorDescription();
    QCOMPARE(view.errorMessage(), std::optional<QString>(expected));
    QVERIFY(view.errorLine()->isVisible());
    QCOMPARE(view.errorLine()->text(), expected);
    // Under the field, above the button.
    QVERIFY(view.errorLine()->geometry().top() > view.codeField()->parentWidget()->geometry().bottom());
    // Both widgets are measured by geometry(), which is relative to the parent. That is why the
    // field's enclosing widget, not the field itself, was used for the comparison above.
    QVERIFY(view.errorLine()->geometry().bottom() < view.pairButton()->geometry().top());
    QCOMPARE(view.codeField()->text(), QStringLiteral("WXYZ-0000"));
    // The refused code is still complete, so it can be sent again without editing.
    QVERIFY(view.pairButton()->isEnabled());
    // An alert to assistive technology, announced as it shows: it goes
    // while a code is sent and shows again with the next refusal.
    QCOMPARE(QAccessible::queryAccessibleInterface(view.errorLine())->role(), QAccessible::AlertMessage);
    f.peer.queueAnswer(
        "POST", "pair/redeem",
        PeerAnswer::json(400, R"({"error":"invalid_code","message":"That code has expired. Generate a new one."})"));
    view.submit();
    // The old error goes as soon as the new attempt starts, before any reply has arrived.
    QVERIFY(!view.errorLine()->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return !view.isBusy(); }, 10000));
    QVERIFY(view.errorLine()->isVisible());
    // A mode switch clears the error; the code stays.
    view.setManualMode(false);
    view.showManualEntry();
    QVERIFY(!view.errorMessage());
    QVERIFY(!view.errorLine()->isVisible());
    QCOMPARE(view.codeField()->text(), QStringLiteral("WXYZ-0000"));
    // The right code then pairs.
    view.codeField()->setText(QStringLiteral("ABCD-1234"));
    view.submit();
    QVERIFY(QTest::qWaitFor([&] { return store.isPaired(); }, 10000));
}

void TestPairingView::legalLinksByTabAndReturn()
{
    // From the last control before the footnote: Tab lands on "Terms of
    // Service", Return opens it; Tab again on "Privacy Policy", and Return
    // opens that one.
    QWidget window;
    // The window owns the view as its child and deletes it, so no delete is needed here.
    auto *view = new PairingView(nullptr, &window);
    QList<QUrl> opened;
    view->setUrlOpener([&](const QUrl &url) { opened.append(url); });
    window.show();
    window.activateWindow();
    // Keyboard focus is given only in an active window. Without this wait focusWidget() could
    // still be null when the first key is sent.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->manualEntryButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view->footnote());
    // Both links live in one label, so the focused widget stays the same while Tab moves between
    // them. The selected text tells which link is current.
    QCOMPARE(view->footnote()->selectedText(), QStringLiteral("Terms of Service"));
    QTest::keyClick(view->footnote(), Qt::Key_Return);
    QCOMPARE(opened, QList<QUrl>{LegalLinks::terms()});
    QTest::keyClick(view->footnote(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view->footnote());
    QCOMPARE(view->footnote()->selectedText(), QStringLiteral("Privacy Policy"));
    QTest::keyClick(view->footnote(), Qt::Key_Return);
    QCOMPARE(opened, (QList<QUrl>{LegalLinks::terms(), LegalLinks::privacy()}));
    // Shift+Tab from after the footnote comes back to its last link.
    QTest::keyClick(view->footnote(), Qt::Key_Tab);
    // Tab on the last link leaves the label, so the next key has to go to whichever widget now
    // holds the focus.
    QVERIFY(QApplication::focusWidget() != view->footnote());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), view->footnote());
    QCOMPARE(view->footnote()->selectedText(), QStringLiteral("Privacy Policy"));
}

void TestPairingView::keychainNoticeWhileTheKeyringIsLocked()
{
    // A pairing in the keyring, and the keyring locked at login.
    using namespace std::chrono_literals;
    StoreFixture f;
    f.storePairing(DeviceRole::room);
    // Set before the store is made, so that its first read of the token already fails.
    f.tokens.readsUnavailable = true;
    AppStore &store = f.makeStore();
    PairingView view(&store);
    view.show();
    TextLabel *notice = view.keychainNoticeLine();
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("Waiting for the keyring to unlock…"));
    // In both modes, under the header.
    view.showManualEntry();
    QVERIFY(notice->isVisible());
    // The two widgets may have different parents, so both edges are mapped into the view: the
    // notice's bottom must not lie below the field's top.
    QVERIFY(notice->mapTo(&view, QPoint(0, notice->height())).y() <= view.codeField()->mapTo(&view, QPoint(0, 0)).y());
    view.setManualMode(false);
    // Still locked two minutes on: the setup code is offered, and the
    // notice says what to do.
    f.clock.advance(150s);
    QTRY_VERIFY(notice->text().startsWith(QStringLiteral("The keyring is still locked.")));
    QVERIFY(notice->isVisible());
    QTRY_COMPARE(f.requestCount("POST", "pair/request"), 1);
    // Unlocked: the old pairing comes back and the notice goes.
    f.tokens.readsUnavailable = false;
    // Unlocking alone is not noticed at once. Moving the clock on lets the store read the keyring
    // again, and it becomes paired without a code being entered.
    f.clock.advance(60s);
    QTRY_VERIFY(store.isPaired());
    QVERIFY(!notice->isVisible());
}

void TestPairingView::switchingModesTakesTheFocus()
{
    QWidget window;
    auto *view = new PairingView(nullptr, &window);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Clicked (the button takes no focus from the pointer) or pressed with
    // Space: typing goes into the code field at once.
    QTest::mouseClick(view->manualEntryButton(), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), view->codeField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abcd"));
    QCOMPARE(view->codeField()->text(), QStringLiteral("ABCD"));
    // Space needs the button to have keyboard focus, so it is given explicitly, as if reached by
    // Tab.
    view->setupQrButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->setupQrButton(), Qt::Key_Space);
    // Going back to the setup code puts the focus on the button that leads to manual entry again,
    // so the keyboard user can switch to and fro with Space alone.
    QCOMPARE(QApplication::focusWidget(), view->manualEntryButton());
    QTest::keyClick(view->manualEntryButton(), Qt::Key_Space);
    QCOMPARE(QApplication::focusWidget(), view->codeField());
}

// Supplies main() with the QApplication that widgets need. The moc file has to be included after
// it because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(TestPairingView)
#include "tst_pairing_view.moc"
