#pragma once

#include "platform/notification_center.h"
#include "store/desktop_signal_notification.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qbk {

// The client's desktop notifications: the new-signal notification with its
// "On my way" and "Done" buttons, the room computer's "on the way" and
// "all set" notices, the tidying of notifications that no longer belong, and
// the hand-off of button presses to the store.
//
// Main thread only. One process-wide instance (shared()) lives until the end
// of the process; tests may build their own over any NotificationCenter.
//
// What the store does with it:
//   - at construction: setActionHandler(...), registerCategories();
//   - when a pairing completes, once per process: permissionRequested() /
//     setPermissionRequested(true) and requestAuthorization();
//   - refreshDerivedState(): setLatestActiveSignalIds(...) when the acting
//     member's received ids were built anew, else
//     updateLatestActiveSignalIds(...) with those that came and left (when
//     any did), then setLatestActiveMemberId(...) and reconcile();
//   - a new signal for the acting member: post(...) of a request built with
//     signalNotificationIdentifier(), signalNotificationUserInfo(),
//     kSignalNotificationCategory and soundFilePath();
//   - a room's signal acknowledged or done: notifyOnTheWay(...) or
//     notifySignalCleared(...).
class NotificationService : public QObject {
    Q_OBJECT
public:
    // Applies one button press. Called on the main thread; the press counts as
    // answered once the returned task finishes.
    using ActionHandler = std::function<QCoro::Task<void>(DesktopSignalNotificationAction)>;

    explicit NotificationService(std::unique_ptr<NotificationCenter> center, QObject *parent = nullptr);
    ~NotificationService() override;

    // The process-wide service, made on first use over the desktop's
    // notification service on the session bus (a desktop without one simply
    // shows nothing).
    static NotificationService &shared();
    // Installs a service in place of the process-wide one (tests); nullptr
    // returns to the default one. The caller keeps ownership.
    static void setShared(NotificationService *service);

    NotificationCenter *center() const { return m_center.get(); }

    // The store's handler of button presses; replaces any earlier one.
    void setActionHandler(ActionHandler handler);
    bool hasActionHandler() const { return bool(m_actionHandler); }

    // Registers the one category, "READY_SIGNAL", with the buttons "ONMYWAY"
    // ("On my way") and "DONE" ("Done"), in that order.
    void registerCategories();

    // Asks for permission to notify; the answer is not used.
    QCoro::Task<void> requestAuthorization();
    bool permissionRequested() const { return m_permissionRequested; }
    void setPermissionRequested(bool requested) { m_permissionRequested = requested; }

    // The acting member's received signals and id, as the store last saw them.
    QSet<QString> latestActiveSignalIds() const { return m_latestActiveSignalIds; }
    // Any id may have left since the previous call.
    void setLatestActiveSignalIds(const QSet<QString> &ids);
    // Each id that came (true) or left (false) since the previous call, in
    // order: the next reconciliation looks only at those that left (ids
    // that came need no tidying).
    void updateLatestActiveSignalIds(const QList<std::pair<QString, bool>> &changes);
    std::optional<QString> latestActiveMemberId() const { return m_latestActiveMemberId; }
    void setLatestActiveMemberId(const std::optional<QString> &id) { m_latestActiveMemberId = id; }

    qint64 reconciliationGeneration() const { return m_reconciliationGeneration; }

    // Shows a notification at once (replacing one with the same identifier);
    // its completion goes to didPost(). Never blocks.
    void post(NotificationRequest request);

    // Room computer notices, under fresh identifiers, with the default sound.
    // Title "%@ is on the way" (the name, or "The doctor" when none).
    void notifyOnTheWay(const std::optional<QString> &providerName, const QString &body);
    // Title "%@: all set"; the body follows the reason ("ble", "timeout", other).
    void notifySignalCleared(const QString &roomName, const std::optional<QString> &reason);

    // Completion of every post: a new-signal notification is followed by a
    // reconciliation (queued on the main thread).
    void didPost(const QString &identifier);

    // Removes the pending and delivered new-signal notifications that do not
    // match latestActiveSignalIds()/latestActiveMemberId().
    //
    // The first reconciliation asks the centre for everything it lists (a
    // table of an earlier run included) and keeps the identity of each
    // new-signal notification; from then on the service keeps those of
    // what it posts itself, and a reconciliation looks only at what may have
    // gone stale since the last: the notifications posted since, those of
    // the ids that left, or all it keeps when the member changed or the
    // store could not say which ids left. While the centre's lists are
    // asked for, only the newest reconciliation removes anything: one whose
    // answers arrive after a newer one started does nothing.
    void reconcile();

    // Turns a response into an action and hands it to the action handler.
    // `completion` runs once the press is dealt with: at once for a response
    // that is no action, else after the handler finished (also when no
    // handler is installed).
    void handle(const NotificationResponse &response, std::function<void()> completion = {});

    // The bundled alert sound of that name (one of alertSoundNames()), as an
    // absolute file path; empty when the name is not one of them or the file
    // is missing: the bundle resource "sounds/<name>.wav" (BundleResources),
    // found once when present (a missing file is looked for again).
    static QString soundFilePath(const QString &soundName);

Q_SIGNALS:
    // A reconciliation's answers were dealt with (`removed` is empty when it
    // was superseded or nothing was stale). Emitted once per list (pending,
    // delivered) while the centre's lists are asked for, then once per
    // reconciliation.
    void reconciled(qint64 generation, const QStringList &removed);

private:
    QCoro::Task<void> reconcileList(bool delivered, qint64 generation, QSet<QString> activeIds,
                                    std::optional<QString> memberId);
    QCoro::Task<void> postAndReport(NotificationRequest request);
    QCoro::Task<void> runActionHandler(DesktopSignalNotificationAction action, std::function<void()> completion);

    void reconcileKept(qint64 generation);
    // A new-signal notification of `signalId` for `memberId` is posted.
    void keepPosted(const QString &signalId, const std::optional<QString> &memberId);

    std::unique_ptr<NotificationCenter> m_center;
    ActionHandler m_actionHandler;
    qint64 m_reconciliationGeneration = 0;
    QSet<QString> m_latestActiveSignalIds;
    std::optional<QString> m_latestActiveMemberId;

    // The new-signal notifications posted, by signal id, with the member id
    // each was made for; complete once the centre's lists were taken in.
    QHash<QString, std::optional<QString>> m_posted;
    bool m_listed = false;
    int m_listAnswers = 0; // of the newest reconciliation that lists
    // What the next reconciliation looks at: the signal ids posted or gone
    // since the last one, or everything kept.
    QSet<QString> m_toCheck;
    bool m_checkAll = false;
    std::optional<QString> m_checkedMemberId;
    bool m_permissionRequested = false;
    bool m_dying = false;
};

} // namespace qbk
