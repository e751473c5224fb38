#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qbk {

struct Signal;
struct Member;
struct DesktopAlerts;

// Category, buttons and user-info keys of a new-signal notification.
inline constexpr char kSignalNotificationCategory[] = "READY_SIGNAL";
inline constexpr char kOnMyWayActionIdentifier[] = "ONMYWAY";
inline constexpr char kDoneActionIdentifier[] = "DONE";
inline constexpr char kSignalNotificationPrefix[] = "quillbrook.signal.";
inline constexpr char kSignalIdUserInfoKey[] = "signalId";
inline constexpr char kMemberIdUserInfoKey[] = "memberId";
// Separator of the parts of notification titles and bodies (" · ").
inline constexpr char16_t kDisplaySeparator[] = u" \u00B7 ";

// One press of a notification button, waiting to be applied.
struct DesktopSignalNotificationAction {
    QString signalId;
    QString memberId;
    QString action; // "acknowledge" or "done"

    // The action a button press stands for: the category must be
    // "READY_SIGNAL", the user info must hold non-empty texts under
    // "signalId" and "memberId", and the button must be "ONMYWAY"
    // ("acknowledge") or "DONE" ("done"). Anything else (the plain click on
    // the notification, for one) is no action.
    static std::optional<DesktopSignalNotificationAction>
    create(const QString &category, const QString &actionIdentifier, const QVariantMap &userInfo);

    // Whether the action may be applied to `signal` by `member`: it was made
    // for them, the signal is relevant to the member, and the signal's status
    // still allows it ("acknowledge" a waiting signal, "done" a waiting or
    // acknowledged one).
    bool applies(const Signal &signal, const Member &member) const;

    friend bool operator==(const DesktopSignalNotificationAction &, const DesktopSignalNotificationAction &) = default;
};

// A pending or delivered notification as the reconciliation sees it.
struct DesktopSignalNotificationIdentity {
    QString identifier;
    std::optional<QString> memberId; // the "memberId" user-info text, when a text

    friend bool operator==(const DesktopSignalNotificationIdentity &, const DesktopSignalNotificationIdentity &)
        = default;
};

// The member's desktop alerts after normalisation.
struct AlertSettings {
    bool enabled = true;
    std::optional<QString> sound; // one of alertSoundNames(); none: silent
    friend bool operator==(const AlertSettings &, const AlertSettings &) = default;
};

// The bundled alert sounds: "chime", "bell", "blip", "pulse".
const QStringList &alertSoundNames();

// No settings: enabled with the default sound. An absent `enabled` counts as
// true. "none" is silent; any sound that is not one of alertSoundNames()
// (compared exactly, "default" and "" included) becomes "chime".
AlertSettings normalizedAlertSound(const std::optional<DesktopAlerts> &alerts);

// Both texts non-empty: "first · second"; one non-empty: that one; none: the
// fallback. An absent text counts as empty.
QString joinDot(const std::optional<QString> &first, const std::optional<QString> &second, const QString &fallback);

// "quillbrook.signal." followed by the signal id.
QString signalNotificationIdentifier(const QString &signalId);
bool isSignalNotificationIdentifier(const QString &identifier);
QStringList signalNotificationIdentifiers(const QSet<QString> &signalIds);

// {"signalId": signalId, "memberId": memberId}.
QVariantMap signalNotificationUserInfo(const QString &signalId, const QString &memberId);

// The identity of a notification: its identifier and its "memberId" text.
DesktopSignalNotificationIdentity signalNotificationIdentity(const QString &identifier, const QVariantMap &userInfo);

// The new-signal notifications that no longer belong: those made for another
// member (absent and present differ; two absent are equal) and those whose
// signal is not active. Other notifications are never stale. In the order of
// `identities`.
QStringList staleSignalNotificationIdentifiers(const QList<DesktopSignalNotificationIdentity> &identities,
                                               const QSet<QString> &activeSignalIds,
                                               const std::optional<QString> &memberId);

} // namespace qbk
