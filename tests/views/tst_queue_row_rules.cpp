/*
 * Checks the functions behind a queue row with plain values and no widgets: the meta line, the
 * actions offered, the status layout, the split of the title line and the fitting of text. Each
 * test slot has a _data slot that fills a table, and Qt Test runs the test once per table row.
 * QFETCH finds a column by its name and type, while the values of a row are streamed in the order
 * the columns were added, so a changed column has to be changed in all three places.
 */
#include "support/test_main.h"
#include "views/queue_row_rules.h"

using namespace qbk;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<qbk::QueueRowAction>)

namespace {
// The department set here must not reach the meta line: "requester alone" expects just "Ana Ruiz".
// The text shown comes from the separate department argument.
Member member(const QString &id, const QString &name)
{
    Member m;
    m.id = id;
    m.name = name;
    m.department = QStringLiteral("provider");
    return m;
}
} // namespace

class TestQueueRowRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void metaLine_data();
    void metaLine();
    void actions_data();
    void actions();
    void statusLayout_data();
    void statusLayout();
    void titleShare_data();
    void titleShare();
    void fitText_data();
    void fitText();
};

void TestQueueRowRules::metaLine_data()
{
    QTest::addColumn<bool>("hasRequester");
    QTest::addColumn<std::optional<QString>>("department");
    QTest::addColumn<bool>("showTarget");
    QTest::addColumn<std::optional<QList<QString>>>("providerIds");
    QTest::addColumn<bool>("hasProvider");
    QTest::addColumn<std::optional<QString>>("expected");
    // Serves both as "no department" going in and as "no meta line" coming out.
    const std::optional<QString> none;
    // No list at all, which differs from an empty list: without one the single provider is named,
    // while an empty one gives "for 0 doctors".
    const std::optional<QList<QString>> noIds;
    const QString dot = QString::fromUtf8(" \u00B7 ");
    QTest::newRow("nothing") << false << none << false << noIds << true << none;
    QTest::newRow("requester alone") << true << none << false << noIds << false
                                     << std::optional<QString>(QStringLiteral("Ana Ruiz"));
    QTest::newRow("requester and department")
        << true << std::optional<QString>(QStringLiteral("Front Desk")) << false << noIds << false
        << std::optional<QString>(QStringLiteral("Ana Ruiz") + dot + QStringLiteral("Front Desk"));
    QTest::newRow("target hidden") << false << none << false
                                   << std::optional<QList<QString>>(QList<QString>{"a", "b", "c"}) << true << none;
    // The list of ids wins over the single provider, who is not named.
    QTest::newRow("combined of three, provider too")
        << false << none << true << std::optional<QList<QString>>(QList<QString>{"a", "b", "c"}) << true
        << std::optional<QString>(QStringLiteral("for 3 doctors"));
    QTest::newRow("combined of none") << false << none << true << std::optional<QList<QString>>(QList<QString>{})
                                      << true << std::optional<QString>(QStringLiteral("for 0 doctors"));
    // Only a count of one takes the singular; zero is written with the plural.
    QTest::newRow("combined of one") << false << none << true << std::optional<QList<QString>>(QList<QString>{"a"})
                                     << false << std::optional<QString>(QStringLiteral("for 1 doctor"));
    QTest::newRow("single provider after requester")
        << true << none << true << noIds << true
        << std::optional<QString>(QStringLiteral("Ana Ruiz") + dot + QStringLiteral("for Dr. Lee"));
    // With nobody to name there is no line, rather than a bare "for".
    QTest::newRow("target without provider") << false << none << true << noIds << false << none;
    QTest::newRow("markup stays text") << true << std::optional<QString>(QStringLiteral("<b>R&D</b>")) << false << noIds
                                       << false
                                       << std::optional<QString>(QStringLiteral("Ana Ruiz") + dot
                                                                 + QStringLiteral("<b>R&D</b>"));
}

void TestQueueRowRules::metaLine()
{
    QFETCH(bool, hasRequester);
    QFETCH(std::optional<QString>, department);
    QFETCH(bool, showTarget);
    QFETCH(std::optional<QList<QString>>, providerIds);
    QFETCH(bool, hasProvider);
    QFETCH(std::optional<QString>, expected);
    Signal s;
    s.status = QStringLiteral("waiting");
    s.providerIds = providerIds;
    // Wrapping the member in std::optional gives both branches of the conditional a common type; a
    // plain Member and nullopt have none.
    const auto requester = hasRequester ? std::optional(member("r", QStringLiteral("Ana Ruiz"))) : std::nullopt;
    const auto provider = hasProvider ? std::optional(member("p", QStringLiteral("Dr. Lee"))) : std::nullopt;
    // The provider is passed before the requester although the line shows the requester first.
    // Both have the same type, so swapping them would compile and only give wrong text.
    QCOMPARE(queueRowMetaLine(s, provider, requester, department, showTarget), expected);
}

void TestQueueRowRules::actions_data()
{
    using A = QueueRowAction;
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("ack");
    QTest::addColumn<bool>("done");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QList<QueueRowAction>>("expected");
    QTest::newRow("waiting, all three") << "waiting" << true << true << true
                                        << QList<A>{A::acknowledge, A::done, A::cancel};
    QTest::newRow("acknowledged, all three") << "acknowledged" << true << true << true << QList<A>{A::done, A::cancel};
    // The status is compared with case, so "Waiting" doesn't offer the acknowledge action even
    // though its callback is there.
    QTest::newRow("Waiting is not waiting") << "Waiting" << true << false << false << QList<A>{};
    QTest::newRow("no actions") << "waiting" << false << false << false << QList<A>{};
    // Only acknowledge depends on the status; done is offered for whatever status it is given.
    QTest::newRow("done only, any status") << "expired" << false << true << false << QList<A>{A::done};
    QTest::newRow("cancel only") << "acknowledged" << false << false << true << QList<A>{A::cancel};
    QTest::newRow("ack only") << "waiting" << true << false << false << QList<A>{A::acknowledge};
}

void TestQueueRowRules::actions()
{
    QFETCH(QString, status);
    QFETCH(bool, ack);
    QFETCH(bool, done);
    QFETCH(bool, cancel);
    QFETCH(QList<QueueRowAction>, expected);
    QCOMPARE(queueRowActions(status, ack, done, cancel), expected);
    // Derived from the expected list, so the short yes-or-no answer can't drift from the full one.
    QCOMPARE(queueRowHasActions(status, ack, done, cancel), !expected.isEmpty());
}

void TestQueueRowRules::statusLayout_data()
{
    QTest::addColumn<QList<qreal>>("group");
    QTest::addColumn<QList<qreal>>("buttons");
    QTest::addColumn<qreal>("offered");
    QTest::addColumn<bool>("single");
    // 70 + 8 + 90 + 8 + 34 + 8 + 60 = 278
    const QList<qreal> group{70, 90};
    // A gap of 8 goes between neighbours, the last group item and first button included, so four
    // items have three gaps.
    const QList<qreal> buttons{34, 60};
    // An exact fit still counts as one line; half a unit less breaks it.
    QTest::newRow("exactly fits") << group << buttons << qreal(278) << true;
    QTest::newRow("one short") << group << buttons << qreal(277.5) << false;
    QTest::newRow("plenty") << group << buttons << qreal(400) << true;
    // The group alone needs 70 + 8 + 90 = 168, more than the 100 offered, but without buttons
    // there is nothing to move to a second line.
    QTest::newRow("no buttons, narrow") << group << QList<qreal>{} << qreal(100) << true;
    // 80 + 8 + 70 + 8 + 34 + 8 + 52 = 260, which is over 250.
    QTest::newRow("chip and three buttons") << QList<qreal>{80} << QList<qreal>{70, 34, 52} << qreal(250) << false;
}

void TestQueueRowRules::statusLayout()
{
    QFETCH(QList<qreal>, group);
    QFETCH(QList<qreal>, buttons);
    QFETCH(qreal, offered);
    QFETCH(bool, single);
    QCOMPARE(queueRowStatusLayout(group, buttons, offered) == QueueRowStatusLayout::singleLine, single);
}

void TestQueueRowRules::titleShare_data()
{
    QTest::addColumn<qreal>("available");
    QTest::addColumn<qreal>("room");
    QTest::addColumn<qreal>("type");
    QTest::addColumn<qreal>("room_width");
    QTest::addColumn<qreal>("type_width");
    // The line is the width offered less the 8 between the two; "whole" is
    // at least 82 % of the ideal width; the type name keeps at least 10 (its
    // ellipsis).
    QTest::newRow("both fit") << qreal(200) << qreal(80) << qreal(90) << qreal(80) << qreal(90);
    // 170 - 8 = 162, less 80 for the room leaves 82. That is above 82 % of 90, which is 73.8, so
    // shrinking is enough.
    QTest::newRow("the room keeps its width, the type shrinks")
        << qreal(170) << qreal(80) << qreal(90) << qreal(80) << qreal(82);
    // 150 - 8 - 80 = 62, below 73.8, so the type name can't stay whole.
    QTest::newRow("the room keeps its width, the type is cut")
        << qreal(150) << qreal(80) << qreal(90) << qreal(80) << qreal(62);
    QTest::newRow("a long room that fits beside the ellipsis: whole")
        << qreal(250) << qreal(200) << qreal(90) << qreal(200) << qreal(42);
    // 250 - 8 = 242, of which 10 stay with the type and 232 go to the room.
    QTest::newRow("a room longer than the line: cut, the type keeps its ellipsis")
        << qreal(250) << qreal(300) << qreal(90) << qreal(232) << qreal(10);
    // 82 % of 8 is 6.56, less than the ellipsis, so that smaller width is what the type keeps.
    QTest::newRow("a type narrower than an ellipsis keeps its 82 %")
        << qreal(250) << qreal(300) << qreal(8) << qreal(242 - 6.56) << qreal(6.56);
    // Without a type name no gap is taken off either: the room gets all 150.
    QTest::newRow("no type name") << qreal(150) << qreal(300) << qreal(0) << qreal(150) << qreal(0);
    // Taking the gap from 0 would give -8; the shares must stop at 0.
    QTest::newRow("nothing offered") << qreal(0) << qreal(80) << qreal(90) << qreal(0) << qreal(0);
}

void TestQueueRowRules::titleShare()
{
    QFETCH(qreal, available);
    QFETCH(qreal, room);
    QFETCH(qreal, type);
    QFETCH(qreal, room_width);
    QFETCH(qreal, type_width);
    const TitleLineShare share = shareTitleLine(available, room, type, 10);
    // Compared with a tolerance, since values such as 242 - 6.56 have no exact binary form.
    QVERIFY2(qAbs(share.roomWidth - room_width) < 1e-9, qPrintable(QString::number(share.roomWidth)));
    QVERIFY2(qAbs(share.typeWidth - type_width) < 1e-9, qPrintable(QString::number(share.typeWidth)));
}

void TestQueueRowRules::fitText_data()
{
    QTest::addColumn<qreal>("ideal");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("elided");
    QTest::newRow("fits") << qreal(100) << qreal(120) << qreal(1) << false;
    QTest::newRow("shrinks") << qreal(100) << qreal(90) << qreal(0.9) << false;
    // The limit itself belongs to shrinking; cutting starts below it.
    QTest::newRow("exactly 82 %") << qreal(100) << qreal(82) << qreal(0.82) << false;
    // 60 / 100 would be 0.6, but the scale stops at 0.82 and the rest is cut off.
    QTest::newRow("below: elided") << qreal(100) << qreal(60) << qreal(0.82) << true;
    // An ideal width of 0 must give scale 1 and not a division of 0 by 0.
    QTest::newRow("empty text") << qreal(0) << qreal(0) << qreal(1) << false;
}

void TestQueueRowRules::fitText()
{
    QFETCH(qreal, ideal);
    QFETCH(qreal, width);
    QFETCH(qreal, scale);
    QFETCH(bool, elided);
    // The qualifier is needed: inside this class a plain fitText finds the test slot of that name,
    // which takes no arguments.
    const TextFit fit = qbk::fitText(ideal, width);
    QVERIFY(qAbs(fit.scale - scale) < 1e-9);
    QCOMPARE(fit.elided, elided);
}

QTEST_GUILESS_MAIN(TestQueueRowRules)
#include "tst_queue_row_rules.moc"
