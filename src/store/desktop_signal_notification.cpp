/*
 * Plain functions on values for the new-signal notifications; none of them keeps state between
 * calls beyond constant texts. A notification goes out with the signal and member ids in its user
 * info, and a button press is read back from those same keys into an action, which is checked
 * again against the live signal before it is applied. Reconciliation uses the same data: each
 * posted identifier yields its signal id by cutting off the prefix, and its member id comes from
 * the user info.
 */
#include "store/desktop_signal_notification.h"

#include "model/member.h"
#include "model/signal.h"

namespace qbk {

namespace {

// A non-empty text under `key`, else nothing.
std::optional<QString> nonEmptyText(const QVariantMap &userInfo, const QString &key)
{
    const auto it = userInfo.constFind(key);
    // Only a real text passes: toString() would also turn a number such as 7 into "7", and that
    // would then count as an id.
    if (it == userInfo.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    QString text = it->toString();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<DesktopSignalNotificationAction> DesktopSignalNotificationAction::create(const QString &category,
                                                                                       const QString &actionIdentifier,
                                                                                       const QVariantMap &userInfo)
{
    if (category != QLatin1String(kSignalNotificationCategory))
        return std::nullopt;
    const auto signalId = nonEmptyText(userInfo, QString::fromLatin1(kSignalIdUserInfoKey));
    const auto memberId = nonEmptyText(userInfo, QString::fromLatin1(kMemberIdUserInfoKey));
    if (!signalId || !memberId)
        return std::nullopt;
    QString action;
    if (actionIdentifier == QLatin1String(kOnMyWayActionIdentifier))
        action = QStringLiteral("acknowledge");
    else if (actionIdentifier == QLatin1String(kDoneActionIdentifier))
        action = QStringLiteral("done");
    else
        return std::nullopt;
    return DesktopSignalNotificationAction{*signalId, *memberId, action};
}

// The press may be applied well after the notification was shown, so the signal is judged by its
// present state, not by the one it had when posted. An action made for another member or another
// signal ends at the first test.
bool DesktopSignalNotificationAction::applies(const Signal &signal, const Member &member) const
{
    if (signalId != signal.id || memberId != member.id)
        return false;
    const bool isProvider = member.department == QLatin1String("provider");
    if (!signal.isRelevant(member.id, member.isOnShift(), isProvider))
        return false;
    if (action == QLatin1String("acknowledge"))
        return signal.status == SignalStatus::waiting;
    // Wider than "acknowledge": a member may finish a waiting signal directly, without having
    // acknowledged it first.
    if (action == QLatin1String("done"))
        return signal.status == SignalStatus::waiting || signal.status == SignalStatus::acknowledged;
    return false;
}

const QStringList &alertSoundNames()
{
    static const QStringList names{QStringLiteral("chime"), QStringLiteral("bell"), QStringLiteral("blip"),
                                   QStringLiteral("pulse")};
    return names;
}

AlertSettings normalizedAlertSound(const std::optional<DesktopAlerts> &alerts)
{
    AlertSettings result;
    // Not one of the bundled names, so absent settings or an absent sound fall through to "chime"
    // below.
    QString sound = QStringLiteral("default");
    if (alerts) {
        // Independent of the sound: disabled alerts still get a normalised sound.
        result.enabled = alerts->enabled.value_or(true);
        if (alerts->sound)
            sound = *alerts->sound;
    }
    if (sound == QLatin1String("none"))
        result.sound = std::nullopt;
    else if (alertSoundNames().contains(sound)) // exact, case-sensitive
        result.sound = sound;
    else
        result.sound = QStringLiteral("chime");
    return result;
}

QString joinDot(const std::optional<QString> &first, const std::optional<QString> &second, const QString &fallback)
{
    const QString a = first.value_or(QString());
    const QString b = second.value_or(QString());
    if (!a.isEmpty() && !b.isEmpty()) {
        // Made at its size: each notification keeps its body.
        const QStringView separator(kDisplaySeparator);
        QString joined;
        // The view stops at the terminating null, so the separator counts 3 characters: "Room 2"
        // and "Anna" reserve 6 + 3 + 4 = 13.
        joined.reserve(a.size() + separator.size() + b.size());
        joined.append(a).append(separator).append(b);
        return joined;
    }
    if (!a.isEmpty())
        return a;
    if (!b.isEmpty())
        return b;
    return fallback;
}

QString signalNotificationIdentifier(const QString &signalId)
{
    return QLatin1String(kSignalNotificationPrefix) + signalId;
}

bool isSignalNotificationIdentifier(const QString &identifier)
{
    // Tests the prefix only: the bare prefix with no id after it also counts.
    return identifier.startsWith(QLatin1String(kSignalNotificationPrefix));
}

// The result follows the set's iteration order, which is unspecified; callers must not rely on it.
QStringList signalNotificationIdentifiers(const QSet<QString> &signalIds)
{
    QStringList out;
    out.reserve(signalIds.size());
    for (const QString &id : signalIds)
        out.append(signalNotificationIdentifier(id));
    return out;
}

QVariantMap signalNotificationUserInfo(const QString &signalId, const QString &memberId)
{
    // The keys are the same texts in every notification: one copy each.
    static const QString signalIdKey = QString::fromLatin1(kSignalIdUserInfoKey);
    static const QString memberIdKey = QString::fromLatin1(kMemberIdUserInfoKey);
    return {{signalIdKey, signalId}, {memberIdKey, memberId}};
}

DesktopSignalNotificationIdentity signalNotificationIdentity(const QString &identifier, const QVariantMap &userInfo)
{
    DesktopSignalNotificationIdentity identity{identifier, std::nullopt};
    const auto it = userInfo.constFind(QString::fromLatin1(kMemberIdUserInfoKey));
    // Unlike in nonEmptyText(), an empty text is kept as a present member id, which differs from
    // an absent one when staleness is judged.
    if (it != userInfo.constEnd() && it->typeId() == QMetaType::QString)
        identity.memberId = it->toString();
    return identity;
}

QStringList staleSignalNotificationIdentifiers(const QList<DesktopSignalNotificationIdentity> &identities,
                                               const QSet<QString> &activeSignalIds,
                                               const std::optional<QString> &memberId)
{
    // Each posted identifier is looked up by its signal id: the cost follows
    // the posted notifications, not the active signals.
    const qsizetype prefixLength = QLatin1String(kSignalNotificationPrefix).size();
    QStringList stale;
    for (const DesktopSignalNotificationIdentity &identity : identities) {
        if (!isSignalNotificationIdentifier(identity.identifier))
            continue;
        // With the 18-character prefix cut off, "quillbrook.signal.42" is looked up as "42". The
        // member is compared as an optional, so a notification without a member id is stale as
        // soon as a member is given.
        if (identity.memberId != memberId || !activeSignalIds.contains(identity.identifier.mid(prefixLength)))
            stale.append(identity.identifier);
    }
    return stale;
}

} // namespace qbk
