// The small shared controls: avatar initials and sizes, the identity tag,
// the section header and the back button's hit area and cursor.
#include "support/test_main.h"
#include "views/small_controls.h"

using namespace qbk;

class TestSmallControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void initials_data();
    void initials();
    void avatarSizes();
    void avatarDot();
    void tagAndHeaderAreUpperCase();
    void backButtonTakesItsWholeArea();
};

void TestSmallControls::initTestCase() { Appearance::shared().setOverride(ColorScheme::light); }

// The rows fix the rule: split on spaces, take the first whole character of at most two words, and
// upper-case it.
void TestSmallControls::initials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initials");
    QTest::newRow("two words") << "Ann Lee" << "AL";
    // The third word is ignored: M from "mary", A from "ann".
    QTest::newRow("three words, lower case") << "mary ann lee" << "MA";
    QTest::newRow("single name") << "Cher" << "C";
    QTest::newRow("several spaces") << "Ann    Lee" << "AL";
    QTest::newRow("leading and trailing spaces") << "  ann lee  " << "AL";
    // Only a space separates words. The tab stays inside one word, which gives one initial.
    QTest::newRow("tab does not split") << QStringLiteral("Ann\tLee") << "A";
    QTest::newRow("empty") << "" << "?";
    QTest::newRow("spaces only") << "   " << "?";
    QTest::newRow("accented") << QStringLiteral("élodie durand") << QStringLiteral("ÉD");
    // The letter and its combining accent are two code units but one character to the reader, so
    // they are taken together.
    QTest::newRow("decomposed accent stays whole") << QStringLiteral("e\u0301lodie durand")
                                                   << QStringLiteral("E\u0301D");
    // Upper-casing can lengthen the text: ß becomes SS, so two words give three letters here.
    QTest::newRow("full case mapping") << QStringLiteral("ßara ｌee") << QStringLiteral("SSＬ");
    // This letter takes two UTF-16 units; cutting after the first would leave half a surrogate
    // pair.
    QTest::newRow("astral letter") << QStringLiteral("\U0001D4D0bc d") << QStringLiteral("\U0001D4D0D");
    QTest::newRow("emoji with skin tone") << QStringLiteral("\U0001F469\U0001F3FD x")
                                          << QStringLiteral("\U0001F469\U0001F3FDX");
}

void TestSmallControls::initials()
{
    QFETCH(QString, name);
    QFETCH(QString, initials);
    QCOMPARE(MemberAvatar::initials(name), initials);
}

void TestSmallControls::avatarSizes()
{
    MemberAvatar avatar(QStringLiteral("Ann Lee"), QStringLiteral("#3366CC"), 40, Palette::background());
    QCOMPARE(avatar.sizeHint(), QSize(40, 40));
    // Both measures scale with the avatar: 14.4 is 0.36 of 40, and the dot's 11.6 is 0.29 of it.
    QCOMPARE(avatar.initialsPixelSize(), 14.4);
    QVERIFY(qFuzzyCompare(avatar.colorDotDiameter(), 11.6));
}

void TestSmallControls::avatarDot()
{
    MemberAvatar none(QStringLiteral("A"), std::nullopt, 40, Palette::background());
    QVERIFY(!none.hasColorDot());
    // A colour name is not accepted in place of a hex value. The dot is still drawn, in the
    // fallback orange, whereas a missing colour gives no dot at all.
    MemberAvatar bad(QStringLiteral("A"), QStringLiteral("blue"), 40, Palette::background());
    QVERIFY(bad.hasColorDot());
    QCOMPARE(bad.colorDot().resolve(), Palette::fallbackOrange().resolve());
    MemberAvatar good(QStringLiteral("A"), QStringLiteral("#3366CC"), 40, Palette::background());
    QCOMPARE(good.colorDot().resolve(), QColor(0x33, 0x66, 0xCC));
    // The dot is drawn at the bottom-trailing corner.
    good.resize(good.sizeHint());
    const QImage img = good.grab().toImage();
    // This pixel lies 6 px in from the right and bottom edges, about half the dot's diameter of
    // 11.6, and so well inside it.
    QCOMPARE(img.pixelColor(34, 34), QColor(0x33, 0x66, 0xCC));
}

void TestSmallControls::tagAndHeaderAreUpperCase()
{
    // The widgets upper-case the text themselves, so text() returns the changed form and not what
    // was passed in.
    IdentityTag tag(QStringLiteral("Room computer"));
    QCOMPARE(tag.text(), QStringLiteral("ROOM COMPUTER"));
    SectionHeader header(QStringLiteral("Your signals"));
    QCOMPARE(header.text(), QStringLiteral("YOUR SIGNALS"));
    QCOMPARE(header.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

void TestSmallControls::backButtonTakesItsWholeArea()
{
    int presses = 0;
    QWidget host;
    // The host owns the button. `presses` is declared before the host and so outlives the callback
    // that refers to it.
    auto *back = new DesktopBackButton([&] { ++presses; }, &host);
    host.resize(100, 60);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(back->size(), QSize(28, 34));
    QCOMPARE(back->cursor().shape(), Qt::PointingHandCursor);
    // The host keeps its arrow, so the pointing hand belongs to the button alone.
    QCOMPARE(host.cursor().shape(), Qt::ArrowCursor);
    // A click beside the glyph, at the far corner of the area, presses it once.
    QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(27, 33));
    QCOMPARE(presses, 1);
    QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(24, 2));
    QCOMPARE(presses, 2);
}

QTEST_MAIN(TestSmallControls)
#include "tst_small_controls.moc"
