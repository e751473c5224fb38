/*
 * Checks the crash consent window through its own accessors, simulated clicks and key presses.
 * offeredCrash() builds a pending crash whose stored bytes are the document on show, and two
 * callbacks stand for sending and declining. The tests cover the collapsed layout, opening and
 * closing the detail, scrolling of a long document, the buttons with Return and Enter, and the
 * "{}" text used when there are no readable bytes. Visibility is checked after show(), because a
 * child of a window that is not shown never counts as visible.
 */
#include "support/test_main.h"
#include "views/crash_consent_view.h"
#include "views/disclosure_button.h"
#include "views/plain_buttons.h"
#include "views/text_label.h"

#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollBar>

using namespace qbk;

namespace {

// The doubled backslash leaves a JSON escape of two characters in the stack, not a line break.
PendingCrash offeredCrash(const QByteArray &stack = "0 a.out 0x1 main\\n")
{
    PendingCrash c;
    c.id = QStringLiteral("3f2a9c1e-7b4d-4e8a-9c2b-5d6e7f8a9b0c");
    c.kind = QStringLiteral("crash");
    c.reason = QStringLiteral("Fatal SIGSEGV");
    // The reason holds the same letter twice: once as a six-character JSON escape and once as two
    // raw UTF-8 bytes. A view that parsed and rewrote the JSON would turn one form into the other,
    // and the text comparison would catch it.
    c.wireData = "{\"app\":{\"channel\":\"release\",\"platform\":\"macos\",\"version\":\"1.4.2 (142)\"},"
                 "\"reason\":\"Fatal SIGSEGV \\u00e9 \xc3\xa9\",\"stack\":\""
        + stack + "\"}";
    return c;
}

} // namespace

class TestCrashConsentView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void collapsedLayout();
    void expandingShowsTheStoredDocument();
    void longDocumentScrollsInside();
    void buttonsAndReturn();
    void documentWithoutBytes();
};

void TestCrashConsentView::collapsedLayout()
{
    CrashConsentView view(
        offeredCrash(), [] {}, [] {});
    view.show();
    QCOMPARE(view.width(), 460);
    QVERIFY(!view.showDetail());
    QVERIFY(!view.document()->isVisible());
    QVERIFY(view.disclosure()->isVisible());
    QCOMPARE(view.disclosure()->title(), "See what will be sent");
    QCOMPARE(view.sendButton()->label(), "Send report");
    QCOMPARE(view.notNowButton()->label(), "Not now");
    QStringList texts;
    for (TextLabel *l : view.findChildren<TextLabel *>()) {
        texts.append(l->text());
        // Nothing is cut: every label is as tall as its lines need.
        QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(l->text()));
        // Wrapped lines fit their width: none is drawn elided.
        for (const QString &line : l->lines(l->width())) {
            // Only wrapping labels are measured. The 0.01 absorbs floating-point rounding in the
            // measured text width.
            if (l->wraps())
                QVERIFY2(QFontMetricsF(l->font()).horizontalAdvance(line) <= l->width() + 0.01, qPrintable(line));
        }
    }
    QVERIFY(texts.contains("Quillbrook stopped unexpectedly"));
    QVERIFY(texts.contains("We ask every time. Nothing is sent unless you send it."));
    // Header above the explanation above the disclosure above the buttons.
    QVERIFY(view.disclosure()->y() < view.sendButton()->y());
    QVERIFY(view.sendButton()->x() > view.notNowButton()->x());
}

void TestCrashConsentView::expandingShowsTheStoredDocument()
{
    const PendingCrash crash = offeredCrash();
    CrashConsentView view(
        crash, [] {}, [] {});
    view.show();
    // Kept so that the last line can prove that closing the detail gives back exactly the height
    // that opening it added.
    const int collapsed = view.height();
    QTest::mouseClick(view.disclosure(), Qt::LeftButton);
    QVERIFY(view.showDetail());
    QVERIFY(view.document()->isVisible());
    QCOMPARE(view.document()->height(), 180);
    // At least 180 more, not exactly: the layout may add spacing around the document.
    QVERIFY(view.height() >= collapsed + 180);
    // The stored bytes, decoded, as they are: escapes stay escapes.
    QCOMPARE(view.document()->toPlainText(), QString::fromUtf8(*crash.wireData));
    QVERIFY(view.document()->toPlainText().contains("\\u00e9 \u00e9"));
    QVERIFY(view.document()->isReadOnly());
    QVERIFY(view.document()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(view.document()->font().fixedPitch());
    // Selectable and copyable.
    view.document()->selectAll();
    view.document()->copy();
    QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8(*crash.wireData));

    QTest::mouseClick(view.disclosure(), Qt::LeftButton);
    QVERIFY(!view.showDetail());
    QVERIFY(!view.document()->isVisible());
    QCOMPARE(view.height(), collapsed);
}

void TestCrashConsentView::longDocumentScrollsInside()
{
    QByteArray stack;
    // These breaks are JSON escapes too, so the document is one very long line. It outgrows the
    // 180 pixels by wrapping, which is why a vertical scroll bar is expected.
    for (int i = 0; i < 200; ++i)
        stack += QByteArray::number(i) + " quillbrook 0x000000010000abcd main + 12\\n";
    CrashConsentView view(
        offeredCrash(stack), [] {}, [] {});
    view.setShowDetail(true);
    view.show();
    QCOMPARE(view.document()->height(), 180);
    QVERIFY(view.document()->verticalScrollBar()->isVisible());
    QVERIFY(view.document()->verticalScrollBar()->maximum() > 0);
}

void TestCrashConsentView::buttonsAndReturn()
{
    // The callbacks hold references to these counters, so they are declared before the view and
    // outlive it.
    int sent = 0;
    int declined = 0;
    CrashConsentView view(
        offeredCrash(), [&] { ++sent; }, [&] { ++declined; });
    view.show();
    QTest::mouseClick(view.notNowButton(), Qt::LeftButton);
    QCOMPARE(declined, 1);
    QCOMPARE(sent, 0);
    QTest::mouseClick(view.sendButton(), Qt::LeftButton);
    QCOMPARE(sent, 1);
    // Return sends: on the view, and from the document.
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(sent, 2);
    view.setShowDetail(true);
    // Key_Enter is the keypad key, distinct from Key_Return. The read-only document has the focus
    // target here, so it must pass the key on instead of keeping it.
    QTest::keyClick(view.document(), Qt::Key_Enter);
    QCOMPARE(sent, 3);
    QCOMPARE(declined, 1);
}

void TestCrashConsentView::documentWithoutBytes()
{
    PendingCrash bare = offeredCrash();
    // First case: no bytes at all. The second, below, has bytes, but 0xff can't occur in UTF-8, so
    // decoding fails and the same "{}" is expected instead of text with replacement characters.
    bare.wireData.reset();
    QCOMPARE(CrashConsentView::documentText(bare), "{}");
    bare.wireData = QByteArray("{\"reason\":\"\xff\"}");
    QCOMPARE(CrashConsentView::documentText(bare), "{}");
    CrashConsentView view(
        bare, [] {}, [] {});
    QCOMPARE(view.document()->toPlainText(), "{}");
}

// The Q_OBJECT class is declared in a .cpp, so the moc output has to be included after it.
QTEST_MAIN(TestCrashConsentView)
#include "tst_crash_consent_view.moc"
