/*
 * Shows the application's notifications through the Freedesktop notification service on D-Bus and
 * keeps track of which of them are on screen. The application names a notification by a text
 * identifier, the service by a number; one map leads from identifier to entry, a second from
 * number to identifier, and the two are kept in step. A posted request moves through its entry
 * from wanted to in flight to delivered, driven by one sending coroutine per identifier, while the
 * caller waits on a ticket for the outcome. The delivered part is also written to a file, so that
 * a restarted process can take up its earlier notifications, provided the bus and the service are
 * still the same ones. Callers can be resumed in the middle of a method here, so state is brought
 * in order before a ticket is settled and looked up again afterwards.
 */
#include "platform/freedesktop_notifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include "platform/memory_release.h"
#include "platform/private_file.h"

#include <algorithm>

#include <qcoro/qcorodbus.h>
#include <qcoro/qcorotask.h>

#include <utility>
#include <vector>

namespace qbk {

namespace {

const QString kAppName = QStringLiteral("Quillbrook");
// The installed desktop entry (com.quillbrook.desktop.desktop) and the
// application icon of the same name in the icon theme: the daemon shows the
// icon beside the notification and groups it under the application.
const QString kDesktopEntry = QStringLiteral("com.quillbrook.desktop");
const QString kAppIcon = kDesktopEntry;
// Freedesktop sound theme name of an ordinary incoming message.
const QString kDefaultSoundName = QStringLiteral("message-new-instant");

} // namespace

// The empty path turns the stored table off: nothing is read at the start and tableChanged()
// returns at once.
FreedesktopNotificationCenter::FreedesktopNotificationCenter(const QDBusConnection &connection, QObject *parent)
    : FreedesktopNotificationCenter(connection, QString(), parent)
{ }

QString FreedesktopNotificationCenter::defaultTablePath()
{
    return runtimeFilePath(QStringLiteral("quillbrook-notifications.json"));
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(const QDBusConnection &connection,
                                                             const QString &tablePath, QObject *parent)
    : NotificationCenter(parent), m_connection(connection), m_tablePath(tablePath)
{
    // Without a bus no signals are subscribed and no owner is asked for; add() then answers false
    // for each request.
    if (!m_connection.isConnected())
        return;
    if (!m_tablePath.isEmpty()) {
        // Set even when no table can be read: the flag also makes queryOwner() go on to ask for
        // the bus id, without which writeTable() writes nothing.
        m_restorePending = true;
        if (const std::optional<QByteArray> bytes = readPrivateFile(m_tablePath, kNotificationTableFileCap))
            m_storedTable = decodeNotificationTable(*bytes);
    }
    const QString service = QString::fromLatin1(serviceName);
    const QString path = QString::fromLatin1(objectPath);
    const QString iface = QString::fromLatin1(interfaceName);
    // Watching starts before queryOwner() asks, so a change of owner that happens while the
    // question is under way is noticed and counted in the epoch.
    m_watcher = new QDBusServiceWatcher(service, m_connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &FreedesktopNotificationCenter::onServiceOwnerChanged);
    // Subscribed for every sender: the sender is checked against the current
    // owner here, so that the check does not depend on the bus library.
    m_connection.connect(QString(), path, iface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(QDBusMessage)));
    m_connection.connect(QString(), path, iface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(QDBusMessage)));
    // A write still queued when the application ends is made then.
    if (!m_tablePath.isEmpty() && QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &FreedesktopNotificationCenter::writeTable);
    // The coroutine starts at once and runs on by itself after its task object is dropped. It
    // guards its own use of this object with a QPointer.
    queryOwner();
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter()
{
    // The last change is written before the centre goes.
    writeTable();
    // Waiting listings answer from what is known now.
    m_restorePending = false;
    // Resumed inside the destructor body, while the members these coroutines read still exist. The
    // list is moved out first, so nothing they do to the member can upset the loop.
    for (const std::coroutine_handle<> handle : std::exchange(m_restoreWaiters, {}))
        handle.resume();
    // Waiting add()s learn that their request was not taken.
    const auto waiters = std::exchange(m_waiters, {});
    for (auto it = waiters.cbegin(); it != waiters.cend(); ++it) {
        // The outcome must be stored before the resumption, because await_resume() takes it from
        // this map.
        m_outcomes.insert(it.key(), false);
        it.value().resume();
    }
    if (m_connection.isConnected()) {
        const QString path = QString::fromLatin1(objectPath);
        const QString iface = QString::fromLatin1(interfaceName);
        m_connection.disconnect(QString(), path, iface, QStringLiteral("ActionInvoked"), this,
                                SLOT(onActionInvoked(QDBusMessage)));
        m_connection.disconnect(QString(), path, iface, QStringLiteral("NotificationClosed"), this,
                                SLOT(onNotificationClosed(QDBusMessage)));
    }
}

// One pass over the original characters, so the ampersands it adds are not escaped a second time:
// the 3 characters of "R&D" come out as 7. Text that is already escaped is escaped again and so
// shows as it was written.
QString FreedesktopNotificationCenter::escapeMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

// Gives 0 for an identifier that is unknown or has nothing on screen. In a Notify call 0 likewise
// means that nothing is replaced, so the field can be passed on as it is.
quint32 FreedesktopNotificationCenter::busIdForIdentifier(const QString &identifier) const
{
    const auto it = m_entries.constFind(identifier);
    return it == m_entries.constEnd() ? 0 : it->busId;
}

QCoro::Task<bool> FreedesktopNotificationCenter::requestAuthorization()
{
    // The notification service has no permission step.
    co_return true;
}

// The categories are looked up when a request is sent, so a new list also reaches requests still
// waiting, but not notifications already shown.
void FreedesktopNotificationCenter::setCategories(const QList<NotificationCategory> &categories)
{
    m_categories = categories;
}

// ---- owner of the bus name -------------------------------------------------

QCoro::Task<void> FreedesktopNotificationCenter::queryOwner()
{
    // The centre may be destroyed during any wait below. After each co_await this pointer is
    // tested before a member is touched.
    QPointer<FreedesktopNotificationCenter> self(this);
    // With the epoch at 4 when the question goes out, an owner change during the wait makes it 5,
    // and the late answer is dropped instead of overwriting the newer owner.
    const quint64 epoch = m_ownerEpoch;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << QString::fromLatin1(serviceName);
    const QDBusPendingCall pending = m_connection.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (!self)
        co_return;
    // A change of owner seen since the question was asked is newer news.
    if (epoch == m_ownerEpoch && reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1)
        setOwner(reply.arguments().constFirst().toString());
    if (!m_restorePending)
        co_return;
    // The bus's own id tells one bus from the next: unique names start over
    // on a new bus, so the owner's name alone could match by chance.
    const QDBusMessage askId = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    const QDBusPendingCall asked = m_connection.asyncCall(askId);
    const QDBusMessage id = co_await asked;
    if (!self)
        co_return;
    // An empty id stands for a failed question. It still ends the restore and wakes the waiting
    // listings, but no stored entry is adopted and no table is written.
    applyStoredTable(id.type() == QDBusMessage::ReplyMessage && id.arguments().size() == 1
                         ? id.arguments().constFirst().toString()
                         : QString());
}

// Ends the restore, whatever came of it. Stored entries are adopted only when both the bus id and
// the owner match the record, since the numbers mean something only to the service instance that
// gave them out.
void FreedesktopNotificationCenter::applyStoredTable(const QString &bus)
{
    m_restorePending = false;
    m_bus = bus;
    const std::optional<NotificationTable> stored = std::exchange(m_storedTable, std::nullopt);
    if (stored && !bus.isEmpty() && stored->bus == bus && !m_owner.isEmpty() && stored->owner == m_owner) {
        for (const NotificationTable::Entry &e : stored->entries) {
            // A notification posted since the start is newer than the record.
            if (m_entries.contains(e.request.identifier) || m_byBusId.contains(e.busId))
                continue;
            Entry &entry = m_entries[e.request.identifier];
            entry.delivered = e.request;
            entry.busId = e.busId;
            m_byBusId.insert(e.busId, e.request.identifier);
        }
    }
    // Marked as changed even when nothing was adopted, so that a record of another bus or owner is
    // replaced by the present state.
    tableChanged();
    Q_EMIT restored();
    for (const std::coroutine_handle<> handle : std::exchange(m_restoreWaiters, {}))
        handle.resume();
}

// Notes that the file is out of date and sees that one write is queued. Writes are spaced by
// tableWriteInterval: a change that comes 0.3 of the interval after the last write waits for the
// remaining 0.7, and later changes in that time share the same write.
void FreedesktopNotificationCenter::tableChanged()
{
    if (m_tablePath.isEmpty())
        return;
    m_tableDirty = true;
    // The queued write encodes the state it finds when it runs, so it covers this change too.
    if (m_tableWriteQueued)
        return;
    m_tableWriteQueued = true;
    const Millis now = m_clock->monotonic();
    if (m_lastTableWrite && now - *m_lastTableWrite < tableWriteInterval) {
        writeTableAfter(*m_lastTableWrite + tableWriteInterval - now);
        return;
    }
    // Left to the event loop, so that several changes in one turn cost one write. With this object
    // as the context, the call is dropped if the centre is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_tableWriteQueued = false;
            writeTable();
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> FreedesktopNotificationCenter::writeTableAfter(Millis delay)
{
    // The centre owns the sleep: its end destroys this frame while it waits
    // (and writes what changed itself).
    OwnedSleep::Awaiter pause = m_tableWait.sleep(m_clock, delay);
    co_await pause;
    // Cleared whether or not writeTable() goes on to write; if it stayed set, no later change
    // could queue a write.
    m_tableWriteQueued = false;
    writeTable();
}

// Reached from the queued write, at application end and from the destructor. The dirty flag makes
// the extra calls do nothing, and it stays set when a write is put off because the restore is
// still running.
void FreedesktopNotificationCenter::writeTable()
{
    // Written once the stored table has been dealt with, and only with the
    // bus known: a table must name what its numbers belong to (the restore
    // marks it changed).
    if (!m_tableDirty || m_tablePath.isEmpty() || m_restorePending || m_bus.isEmpty())
        return;
    m_tableDirty = false;
    ++m_tableWrites;
    m_lastTableWrite = m_clock->monotonic();
    // The newest notifications up to the table's limit, walked from the
    // newest: the service numbers them in order.
    QList<QByteArray> encoded;
    encoded.reserve(std::min<qsizetype>(m_byBusId.size(), kNotificationTableLimit));
    for (auto it = m_byBusId.cend(); it != m_byBusId.cbegin() && encoded.size() < kNotificationTableLimit;) {
        --it;
        const auto entry = m_entries.constFind(it.value());
        // A number counts only when its entry agrees that it is shown under that number.
        if (entry != m_entries.constEnd() && entry->delivered && entry->busId == it.key())
            encoded.append(encodeNotificationEntry(NotificationTable::Entry{entry->busId, *entry->delivered}));
    }
    // The walk ran from newest to oldest, so the list is turned round: with a limit of 2 and
    // numbers 5, 8 and 9, it collects 9 and 8 and lists 8, 9. The views point into `encoded`,
    // which has to live until the table is encoded.
    const std::vector<QByteArrayView> listed(encoded.crbegin(), encoded.crend());
    const QByteArray bytes = encodeNotificationTable(m_bus, m_owner, listed);
    // The table is in the runtime folder, which a crash of the system
    // empties along with the notifications it names: not synced.
    writePrivateFile(m_tablePath, bytes, FileSync::none);
}

void FreedesktopNotificationCenter::onServiceOwnerChanged(const QString &service, const QString &oldOwner,
                                                          const QString &newOwner)
{
    Q_UNUSED(oldOwner);
    if (service != QLatin1String(serviceName))
        return;
    // Raised before the owner is set, and even if the owner turns out to be the same, so an answer
    // still on its way to queryOwner() counts as old.
    ++m_ownerEpoch;
    setOwner(newOwner);
}

// Takes the unique bus name of the service, or an empty text when nobody holds the name. Every
// change of owner makes the capabilities unknown again.
void FreedesktopNotificationCenter::setOwner(const QString &owner)
{
    if (owner == m_owner)
        return;
    // An empty owner can also mean "not learned yet". Notifications may have been accepted in that
    // time, so learning the first owner forgets nothing.
    const bool hadOwner = !m_owner.isEmpty();
    m_owner = owner;
    m_capabilitiesOwner.reset();
    if (hadOwner) {
        // The old service's notifications went with it; its numbers mean
        // nothing to the new one.
        const QStringList ids = m_entries.keys();
        // Works on a copy of the keys because eraseIfIdle() removes entries during the loop.
        // Entries with a request waiting or in flight stay, and with their number now 0 the next
        // send replaces nothing.
        for (const QString &id : ids) {
            forgetDelivered(id, m_entries[id]);
            eraseIfIdle(id);
        }
        m_byBusId.clear();
    }
    Q_EMIT ownerChanged(m_owner);
}

// The signals are subscribed for any sender, so each handler asks this first. While no owner is
// known, all of them are refused.
bool FreedesktopNotificationCenter::fromCurrentOwner(const QDBusMessage &message) const
{
    return !m_owner.isEmpty() && message.service() == m_owner;
}

// ---- capabilities ----------------------------------------------------------

QCoro::Task<void> FreedesktopNotificationCenter::ensureCapabilities()
{
    // The answer is kept per owner. While the owner is unknown there is nothing to tie it to, so
    // the service is asked before each sending run.
    if (m_capabilitiesOwner && *m_capabilitiesOwner == m_owner && !m_owner.isEmpty())
        co_return;
    QPointer<FreedesktopNotificationCenter> self(this);
    // Kept to notice a change of owner during the wait. In that case the answer still sets
    // m_bodyMarkup for this run but is not remembered, and the next run asks again.
    const QString askedOwner = m_owner;
    const QDBusMessage call
        = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                         QString::fromLatin1(interfaceName), QStringLiteral("GetCapabilities"));
    const QDBusPendingCall pending = m_connection.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (!self)
        co_return;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
        const QStringList capabilities = reply.arguments().constFirst().toStringList();
        // A service with this capability parses the body, so special characters must be escaped;
        // one without it would show the escapes to the user literally.
        m_bodyMarkup = capabilities.contains(QStringLiteral("body-markup"));
        // Remembered for the owner that answered, when that one is known.
        if (!m_owner.isEmpty() && reply.service() == m_owner && askedOwner == m_owner)
            m_capabilitiesOwner = m_owner;
    } else {
        // Unknown: escape, so that office texts are never read as markup.
        m_bodyMarkup = true;
    }
}

// ---- posting ---------------------------------------------------------------

bool FreedesktopNotificationCenter::OutcomeAwaiter::await_ready() const noexcept
{
    // The ticket may have been settled before the wait begins; the awaiting coroutine then goes on
    // without being suspended.
    return center->m_outcomes.contains(ticket);
}

void FreedesktopNotificationCenter::OutcomeAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    center->m_waiters.insert(ticket, handle);
}

// Taking the outcome also removes it, so it can be read once and the map does not grow with each
// request.
bool FreedesktopNotificationCenter::OutcomeAwaiter::await_resume() const { return center->m_outcomes.take(ticket); }

// Records how a request ended and wakes the add() that waits for it, if it already waits. Ticket 0
// means that there is no request. The resumed caller may run any code, even destroy the centre, so
// the waiter is removed beforehand and nothing is touched after resume().
void FreedesktopNotificationCenter::settle(quint64 ticket, bool taken)
{
    if (ticket == 0)
        return;
    m_outcomes.insert(ticket, taken);
    const auto it = m_waiters.find(ticket);
    if (it == m_waiters.end())
        return;
    const std::coroutine_handle<> handle = it.value();
    m_waiters.erase(it);
    handle.resume();
}

// Gives true once the service has accepted the request, and false when there is no bus, the
// identifier is empty, the call fails, or the request is replaced or removed before it was sent.
// If "x" is added twice before sending, with tickets 1 and 2, ticket 1 ends as false and only the
// second request is sent.
QCoro::Task<bool> FreedesktopNotificationCenter::add(NotificationRequest request)
{
    if (!m_connection.isConnected() || request.identifier.isEmpty())
        co_return false;
    const QString identifier = request.identifier;
    Entry &entry = m_entries[identifier];
    // A newer request for the same identifier supersedes one not sent yet.
    const quint64 superseded = std::exchange(entry.wantedTicket, ++m_lastTicket);
    // Copied because send() takes the ticket out of the entry, possibly before the wait below
    // begins.
    const quint64 ticket = entry.wantedTicket;
    entry.wanted = std::make_shared<const NotificationRequest>(std::move(request));
    if (superseded != 0)
        settle(superseded, false);
    // One sending loop runs per identifier. If one is already at work, it finds the new request on
    // its next turn.
    if (!m_sending.contains(identifier))
        send(identifier);
    OutcomeAwaiter outcome{this, ticket};
    co_return co_await outcome;
}

// Sends the requests of one identifier strictly one after another until none is wanted. Waiting
// for each answer is what makes replacement work: if the first request is answered with number 7,
// the next goes out as a replacement of 7 and does not appear beside it.
QCoro::Task<void> FreedesktopNotificationCenter::send(QString identifier)
{
    QPointer<FreedesktopNotificationCenter> self(this);
    // Everything that lives across a suspension is declared here, outside
    // the loop.
    quint64 ticket = 0;
    NotificationRequest request;
    std::optional<QDBusPendingCall> pending;
    QDBusMessage reply;
    // Marked before the first wait, so that an add() in the meantime starts no second loop and
    // eraseIfIdle() leaves the entry alone.
    m_sending.insert(identifier);
    QCoro::Task<void> capabilities = ensureCapabilities();
    co_await std::move(capabilities);
    if (!self)
        co_return;
    for (;;) {
        // Looked up afresh on each turn, as the map may have changed during a wait or while a
        // caller was resumed.
        auto it = m_entries.find(identifier);
        if (it == m_entries.end() || !it->wanted) {
            // The mark has to go first, since eraseIfIdle() keeps any entry that is marked as
            // being sent.
            m_sending.remove(identifier);
            eraseIfIdle(identifier);
            co_return;
        }
        // From here the request can no longer be taken back, only marked to be closed when its
        // answer arrives.
        ticket = std::exchange(it->wantedTicket, 0);
        it->inFlight = std::exchange(it->wanted, nullptr);
        it->closeWhenAnswered = false;
        request = *it->inFlight;
        pending.emplace(m_connection.asyncCall(notifyCall(request, it->busId)));
        reply = co_await *pending;
        if (!self)
            co_return;
        it = m_entries.find(identifier); // an entry is not erased while it is sent
        Entry &entry = *it;
        entry.inFlight.reset();
        // On an error nothing else changes: a notification shown earlier under this identifier
        // keeps its number and stays listed.
        const bool taken = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1;
        if (taken) {
            const quint32 busId = reply.arguments().constFirst().toUInt();
            if (entry.busId != 0 && entry.busId != busId) {
                // The service did not replace in place: withdraw the old one.
                closeBusId(entry.busId);
                forgetDelivered(identifier, entry);
            }
            // Removed while in flight, so it is closed as soon as its number is known. An answer
            // of 0 is treated as nothing shown.
            if (entry.closeWhenAnswered || busId == 0) {
                if (busId != 0)
                    closeBusId(busId);
                forgetDelivered(identifier, entry);
            } else {
                // A number the service handed out before belongs to this one now.
                const auto previous = m_byBusId.constFind(busId);
                if (previous != m_byBusId.constEnd() && *previous != identifier) {
                    auto other = m_entries.find(*previous);
                    if (other != m_entries.end()) {
                        other->delivered.reset();
                        other->busId = 0;
                        tableChanged();
                    }
                }
                // The same notification again under the same number leaves
                // the table as it is.
                if (entry.busId != busId || !entry.delivered || *entry.delivered != request) {
                    entry.busId = busId;
                    entry.delivered = request;
                    tableChanged();
                }
                m_byBusId.insert(busId, identifier);
            }
            entry.closeWhenAnswered = false;
        }
        // Settled last, when the entry is up to date, so the woken caller sees the final state.
        // The entry reference must not be used after this point.
        settle(ticket, taken);
        if (!self)
            co_return;
    }
}

QDBusMessage FreedesktopNotificationCenter::notifyCall(const NotificationRequest &request, quint32 replacesId) const
{
    const NotificationContent &content = request.content;
    QStringList actions;
    if (!content.categoryIdentifier.isEmpty()) {
        // Each button adds two strings, its identifier and its title, so two buttons make a list
        // of four. A category that is not registered gives no buttons, though its hint is still
        // sent.
        for (const NotificationCategory &category : m_categories) {
            if (category.identifier != content.categoryIdentifier)
                continue;
            for (const NotificationButton &action : category.actions)
                actions << action.identifier << action.title;
            break;
        }
    }

    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    hints.insert(QStringLiteral("x-quillbrook-identifier"), request.identifier);
    if (!content.categoryIdentifier.isEmpty()) {
        hints.insert(QStringLiteral("category"), QStringLiteral("x-quillbrook.") + content.categoryIdentifier);
    }
    if (!content.threadIdentifier.isEmpty())
        hints.insert(QStringLiteral("x-quillbrook-thread"), content.threadIdentifier);
    if (!content.userInfo.isEmpty())
        hints.insert(QStringLiteral("x-quillbrook-user-info"), content.userInfo);
    // Exactly one sound hint results for each of these kinds; a file sound without a path falls
    // back to the themed default sound.
    switch (content.sound) {
    case NotificationContent::Sound::None: hints.insert(QStringLiteral("suppress-sound"), true); break;
    case NotificationContent::Sound::Default: hints.insert(QStringLiteral("sound-name"), kDefaultSoundName); break;
    case NotificationContent::Sound::File:
        if (!content.soundFile.isEmpty())
            hints.insert(QStringLiteral("sound-file"), content.soundFile);
        else
            hints.insert(QStringLiteral("sound-name"), kDefaultSoundName);
        break;
    }

    QDBusMessage call
        = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                         QString::fromLatin1(interfaceName), QStringLiteral("Notify"));
    // The order and the integer types follow the signature of Notify, which the service matches
    // exactly. The closing -1 leaves the display time to the service. Only the body is escaped, as
    // the title is plain text by the protocol.
    call << kAppName << replacesId << kAppIcon << content.title
         << (m_bodyMarkup ? escapeMarkup(content.body) : content.body) << actions << hints << qint32(-1);
    return call;
}

// ---- listing and removal ---------------------------------------------------

QCoro::Task<QList<NotificationRequest>> FreedesktopNotificationCenter::pendingRequests()
{
    QList<NotificationRequest> out;
    // Gives at most one request per identifier, the newest: one still waiting hides the one in
    // flight. A request that will be closed on its answer is left out.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->wanted)
            out.append(*it->wanted);
        else if (it->inFlight && !it->closeWhenAnswered)
            out.append(*it->inFlight);
    }
    co_return out;
}

QCoro::Task<QList<NotificationRequest>> FreedesktopNotificationCenter::deliveredNotifications()
{
    // Waits until the stored table has been dealt with, so that a listing made right after the
    // start includes what an earlier process left on screen.
    RestoreAwaiter restore{this};
    co_await restore;
    QList<NotificationRequest> out;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // While a replacement is being sent, the notification it replaces is still on screen and
        // still listed here.
        if (it->delivered && it->busId != 0)
            out.append(*it->delivered);
    }
    co_return out;
}

// A waiting request is dropped and its add() gets false. One in flight cannot be recalled: it is
// closed when its number arrives, and its add() still reports it as accepted.
void FreedesktopNotificationCenter::removePendingRequests(const QStringList &identifiers)
{
    for (const QString &identifier : identifiers) {
        auto it = m_entries.find(identifier);
        if (it == m_entries.end())
            continue;
        const quint64 ticket = std::exchange(it->wantedTicket, 0);
        it->wanted.reset();
        if (it->inFlight)
            it->closeWhenAnswered = true;
        settle(ticket, false);
        // Goes by the identifier because the iterator may no longer be valid once settle() has
        // resumed a caller.
        eraseIfIdle(identifier);
    }
}

// Forgets each notification at once, without waiting for the service to confirm; the closing
// signal that follows finds no such number and is ignored. A newer request waiting or in flight is
// not affected and still appears.
void FreedesktopNotificationCenter::removeDeliveredNotifications(const QStringList &identifiers)
{
    for (const QString &identifier : identifiers) {
        auto it = m_entries.find(identifier);
        if (it == m_entries.end() || it->busId == 0)
            continue;
        closeBusId(it->busId);
        forgetDelivered(identifier, *it);
        eraseIfIdle(identifier);
    }
}

void FreedesktopNotificationCenter::closeBusId(quint32 busId)
{
    if (busId == 0 || !m_connection.isConnected())
        return;
    QDBusMessage call
        = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                         QString::fromLatin1(interfaceName), QStringLiteral("CloseNotification"));
    call << busId;
    // Fire and forget: the answer (or its error) changes nothing here.
    m_connection.asyncCall(call);
}

// Clears what is known of the shown notification but keeps the entry itself, so callers that may
// leave it empty call eraseIfIdle() afterwards.
void FreedesktopNotificationCenter::forgetDelivered(const QString &identifier, Entry &entry)
{
    if (entry.busId != 0 && entry.delivered)
        tableChanged();
    if (entry.busId != 0) {
        const auto it = m_byBusId.constFind(entry.busId);
        // The number may have passed to another identifier by now, whose mapping must stay.
        if (it != m_byBusId.constEnd() && *it == identifier)
            m_byBusId.erase(it);
    }
    entry.busId = 0;
    entry.delivered.reset();
}

// An entry goes only when it holds nothing and no sending loop runs for it, because send() uses
// the entry after its wait without testing that it still exists.
void FreedesktopNotificationCenter::eraseIfIdle(const QString &identifier)
{
    const auto it = m_entries.constFind(identifier);
    if (it == m_entries.constEnd() || m_sending.contains(identifier))
        return;
    if (!it->delivered && !it->wanted && !it->inFlight && it->busId == 0) {
        m_entries.erase(it);
        // The table keeps the room of entries gone: once most are, it is
        // given back.
        squeezeIfSparse(m_entries, 256, 8);
    }
}

// ---- signals from the service ----------------------------------------------

void FreedesktopNotificationCenter::onActionInvoked(const QDBusMessage &message)
{
    if (!fromCurrentOwner(message))
        return;
    const QVariantList args = message.arguments();
    // Arguments of another count or type are ignored, so the conversions below cannot turn a
    // malformed signal into a plausible number.
    if (args.size() != 2 || args.at(0).typeId() != QMetaType::UInt || args.at(1).typeId() != QMetaType::QString)
        return;
    const quint32 busId = args.at(0).toUInt();
    const auto idIt = m_byBusId.constFind(busId);
    if (busId == 0 || idIt == m_byBusId.constEnd())
        return; // not one of ours
    const auto it = m_entries.constFind(*idIt);
    // Both maps must agree on the number before a press is reported. The entry is kept, since the
    // service announces the closing in a signal of its own.
    if (it == m_entries.constEnd() || !it->delivered || it->busId != busId)
        return;
    const NotificationResponse response{*it->delivered, args.at(1).toString()};
    Q_EMIT responseReceived(response);
}

void FreedesktopNotificationCenter::onNotificationClosed(const QDBusMessage &message)
{
    if (!fromCurrentOwner(message))
        return;
    const QVariantList args = message.arguments();
    // The second argument, the reason for closing, must be there but plays no part.
    if (args.size() != 2 || args.at(0).typeId() != QMetaType::UInt)
        return;
    const quint32 busId = args.at(0).toUInt();
    const auto idIt = m_byBusId.constFind(busId);
    if (busId == 0 || idIt == m_byBusId.constEnd())
        return;
    // A copy is needed, as forgetDelivered() erases the map item this text is read from.
    const QString identifier = *idIt;
    auto it = m_entries.find(identifier);
    if (it != m_entries.end() && it->busId == busId) {
        forgetDelivered(identifier, *it);
        eraseIfIdle(identifier);
    } else {
        // No entry claims the number any more, so only the leftover mapping is removed.
        m_byBusId.remove(busId);
    }
}

} // namespace qbk
