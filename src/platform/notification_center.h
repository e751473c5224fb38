#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qbk {

// One button of a notification category.
struct NotificationButton {
    QString identifier; // e.g. "ONMYWAY"
    QString title; // shown on the button, already localised
    friend bool operator==(const NotificationButton &, const NotificationButton &) = default;
};

// A named set of buttons; a notification names its category and gets its buttons.
struct NotificationCategory {
    QString identifier;
    QList<NotificationButton> actions;
    friend bool operator==(const NotificationCategory &, const NotificationCategory &) = default;
};

// What a notification shows. Title and body are plain text; a centre that
// renders markup escapes them itself.
struct NotificationContent {
    enum class Sound {
        None, // silent
        Default, // the desktop's own notification sound
        File, // the sound file in `soundFile`
    };

    QString title;
    QString body;
    QString categoryIdentifier; // empty: no category (no buttons)
    QString threadIdentifier; // empty: not grouped
    QVariantMap userInfo; // string values only
    Sound sound = Sound::Default;
    QString soundFile; // absolute path, when sound == File

    friend bool operator==(const NotificationContent &, const NotificationContent &) = default;
};

// A notification as the centre knows it, under the identifier its poster chose.
struct NotificationRequest {
    QString identifier;
    NotificationContent content;
    friend bool operator==(const NotificationRequest &, const NotificationRequest &) = default;
};

// A user's answer to a notification: a button, or the default click.
struct NotificationResponse {
    NotificationRequest request;
    QString actionIdentifier;
};

// The action identifier of a plain click on the notification itself.
inline constexpr char kDefaultNotificationAction[] = "default";

// The desktop's notification centre. Lives on the main thread; every
// asynchronous answer is delivered there. No operation throws and none
// blocks: a centre that cannot reach the desktop answers with empty results
// and refusals.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NotificationCenter() override = default;

    // Asks the user for permission to notify. True when notifications may be
    // shown (also where the desktop has no such step).
    virtual QCoro::Task<bool> requestAuthorization() = 0;

    // Replaces the registered categories.
    virtual void setCategories(const QList<NotificationCategory> &categories) = 0;
    virtual QList<NotificationCategory> categories() const = 0;

    // Shows a notification at once. A request with the identifier of one that
    // is still shown replaces it. Resolves to whether the desktop took it.
    virtual QCoro::Task<bool> add(NotificationRequest request) = 0;

    // Requests handed to add() that the desktop has not taken yet, and the
    // notifications it shows (taken and not closed since).
    virtual QCoro::Task<QList<NotificationRequest>> pendingRequests() = 0;
    virtual QCoro::Task<QList<NotificationRequest>> deliveredNotifications() = 0;

    // Withdraws notifications by identifier; unknown identifiers are ignored.
    virtual void removePendingRequests(const QStringList &identifiers) = 0;
    virtual void removeDeliveredNotifications(const QStringList &identifiers) = 0;

Q_SIGNALS:
    // The user pressed a button of, or clicked, a notification of this process.
    void responseReceived(const qbk::NotificationResponse &response);
};

} // namespace qbk

Q_DECLARE_METATYPE(qbk::NotificationResponse)
