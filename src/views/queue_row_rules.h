#pragma once

#include "model/member.h"
#include "model/signal.h"

#include <QList>
#include <QString>

#include <optional>

namespace qbk {

// The decisions of a queue row, apart from any drawing.

// The line under the title: who asked (with their department) and, when
// the target is to be shown, for whom; nothing when neither applies. Parts
// are joined by " · ".
std::optional<QString> queueRowMetaLine(const Signal &signal, const std::optional<Member> &provider,
                                        const std::optional<Member> &requester,
                                        const std::optional<QString> &requesterDepartment, bool showTarget);
// "for %lld doctors" for a combined call of `count` ids.
QString queueRowDoctorsText(qint64 count);

// The buttons of a row, in their order.
enum class QueueRowAction { acknowledge, done, cancel };
// "On my way" only while the signal is exactly "waiting" and an acknowledge
// action is given; done and cancel whenever their action is given.
QList<QueueRowAction> queueRowActions(const QString &status, bool hasAcknowledge, bool hasDone, bool hasCancel);
bool queueRowHasActions(const QString &status, bool hasAcknowledge, bool hasDone, bool hasCancel);

// The status row's two forms: everything on one line, or the buttons on a
// second line at the trailing edge.
enum class QueueRowStatusLayout { singleLine, twoLine };
constexpr qreal kQueueRowItemSpacing = 8;
// The widths of the items of the status group and of the buttons (each
// list in order); the one-line form is chosen when its ideal width fits.
qreal queueRowItemsWidth(const QList<qreal> &widths);
QueueRowStatusLayout queueRowStatusLayout(const QList<qreal> &statusGroupWidths, const QList<qreal> &buttonWidths,
                                          qreal offeredWidth);

// How one line of text fits a width: shrunk down to `minimumScale` (82 %)
// of its size first, elided only below that.
struct TextFit {
    qreal scale = 1.0;
    bool elided = false;
    bool operator==(const TextFit &) const = default;
};
constexpr qreal kTitleMinimumScale = 0.82;

// How the title line shares its width between the room and the type name.
// Both at their ideal widths when they fit. Else the room has its width
// first and the type name gives way: it shrinks (to 82 %), then is cut,
// down to `typeLeast` (its ellipsis at 82 %; less only when the whole name
// at 82 % is narrower). Only a room too wide for the rest of the line
// shrinks and is cut itself. An empty type name takes no space at all.
struct TitleLineShare {
    qreal roomWidth = 0;
    qreal typeWidth = 0;
    bool operator==(const TitleLineShare &) const = default;
};
constexpr qreal kTitleLineSpacing = 8;
TitleLineShare shareTitleLine(qreal available, qreal roomIdeal, qreal typeIdeal, qreal typeLeast);
TextFit fitText(qreal idealWidth, qreal width, qreal minimumScale = kTitleMinimumScale);

} // namespace qbk
