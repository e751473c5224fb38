/*
 * Decides what a queue row says and how its width is divided, in free functions that keep no state
 * and take measured widths and flags rather than widgets. The text functions build the meta line
 * from translated pieces, the action functions turn the status and the given actions into an
 * ordered button list, and the rest share out width. shareTitleLine() gives each title text its
 * width, and fitText() tells how a text fits the width it has.
 */
#include "views/queue_row_rules.h"

#include "platform/localization.h"

#include <QStringList>

#include <algorithm>

namespace qbk {

namespace {
const QString kSeparator = QStringLiteral(" · ");
} // namespace

QString queueRowDoctorsText(qint64 count)
{
    const QString key = QStringLiteral("for %lld doctors");
    if (count == 1) {
        // The singular is a form of the same key in the table.
        const QString one
            = Localization::shared().text(QStringLiteral("for %lld doctors#one"), QStringLiteral("for %lld doctor"));
        return Localization::format(one, {count});
    }
    return L(key, {count});
}

std::optional<QString> queueRowMetaLine(const Signal &signal, const std::optional<Member> &provider,
                                        const std::optional<Member> &requester,
                                        const std::optional<QString> &requesterDepartment, bool showTarget)
{
    QStringList parts;
    if (requester) {
        QString who = requester->name;
        if (requesterDepartment)
            who += kSeparator + *requesterDepartment;
        parts.append(who);
    }
    if (showTarget) {
        // The id list wins when both are there, so a combined call is described by its size and
        // not by one name. With neither, no target is added.
        if (signal.providerIds)
            parts.append(queueRowDoctorsText(signal.providerIds->size()));
        else if (provider)
            parts.append(L(QStringLiteral("for %@"), {provider->name}));
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(kSeparator);
}

QList<QueueRowAction> queueRowActions(const QString &status, bool hasAcknowledge, bool hasDone, bool hasCancel)
{
    QList<QueueRowAction> out;
    if (status == SignalStatus::waiting && hasAcknowledge)
        out.append(QueueRowAction::acknowledge);
    if (hasDone)
        out.append(QueueRowAction::done);
    if (hasCancel)
        out.append(QueueRowAction::cancel);
    return out;
}

bool queueRowHasActions(const QString &status, bool hasAcknowledge, bool hasDone, bool hasCancel)
{
    return !queueRowActions(status, hasAcknowledge, hasDone, hasCancel).isEmpty();
}

qreal queueRowItemsWidth(const QList<qreal> &widths)
{
    qreal total = 0;
    for (qreal w : widths)
        total += w;
    if (widths.size() > 1)
        total += kQueueRowItemSpacing * qreal(widths.size() - 1);
    return total;
}

QueueRowStatusLayout queueRowStatusLayout(const QList<qreal> &statusGroupWidths, const QList<qreal> &buttonWidths,
                                          qreal offeredWidth)
{
    // One line: the status items, then the buttons, all 8 apart.
    const qreal single = queueRowItemsWidth(statusGroupWidths + buttonWidths);
    // Status items of 60 and 40 with one button of 90 need 190 + 16 = 206: offered 206 they share
    // a line, offered 205 the buttons drop. Without buttons there is nothing to move down.
    if (single <= offeredWidth || buttonWidths.isEmpty())
        return QueueRowStatusLayout::singleLine;
    return QueueRowStatusLayout::twoLine;
}

TitleLineShare shareTitleLine(qreal available, qreal roomIdeal, qreal typeIdeal, qreal typeLeast)
{
    available = std::max<qreal>(0, available);
    if (typeIdeal <= 0)
        return {std::min(roomIdeal, available), 0};
    const qreal line = std::max<qreal>(0, available - kTitleLineSpacing);
    if (roomIdeal + typeIdeal <= line)
        return {roomIdeal, typeIdeal};
    // The room first, leaving the type name the least it can show.
    const qreal typeFloor = std::min(typeIdeal * kTitleMinimumScale, typeLeast);
    // With 200 available, a room of 150, a name of 100 and a least of 20, the line is 192 and the
    // floor 20: the room keeps 150 and the name gets 42.
    const qreal room = std::min(roomIdeal, std::max<qreal>(0, line - typeFloor));
    return {room, line - room};
}

TextFit fitText(qreal idealWidth, qreal width, qreal minimumScale)
{
    if (idealWidth <= 0 || width >= idealWidth)
        return {1.0, false};
    // An ideal of 100 in a width of 90 gives 0.9. In 70 it would need 0.7, so it stays at 0.82 and
    // is cut.
    const qreal scale = std::max<qreal>(0, width) / idealWidth;
    if (scale >= minimumScale)
        return {scale, false};
    return {minimumScale, true};
}

} // namespace qbk
