// The consent and queue files and their records.
#include "crash/crash_store.h"

#include "crash/crash_folder.h"
#include "platform/clock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qbk::CrashStore {

namespace {

// Seconds from 1970 to 2001-01-01 00:00:00 UTC, the stored dates' origin.
constexpr qint64 kReferenceMsecs = 978307200000;
// Far beyond anything real; keeps the conversions exact.
constexpr double kMaxStoredSeconds = 1e12;
// The files are a few kilobytes; anything this large is not ours.
constexpr qint64 kMaxFileBytes = 1 << 20;

// Allocated once and not freed, so a call during process exit still finds a live mutex. It is not
// recursive: the *Locked helpers expect it held, and code holding it must not call isQueued,
// enqueue, loadQueue, removeFromQueue or clearQueue.
std::mutex &queueLock()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

// JSON numbers are doubles, so whole numbers are accepted only below 2^53, where each one is
// exact: 3.0 gives 3, while 3.5 is refused.
std::optional<qint64> integerOf(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

// A value that must be present: absent when missing, null or mistyped.
std::optional<QString> requiredString(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

bool isAbsent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }

// Two absent values are equal, but an absent value and an empty array are not.
bool sameBytes(const std::optional<QByteArray> &a, const std::optional<QByteArray> &b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// One undecodable element fails the whole list, so a result has exactly one record per array
// element, in the same order. checkedQueueRecords relies on that when it pairs them by index.
std::optional<QList<StoredCrash>> recordsFromDocument(const QJsonDocument &doc)
{
    if (!doc.isArray())
        return std::nullopt;
    QList<StoredCrash> out;
    const QJsonArray array = doc.array();
    for (const QJsonValue &v : array) {
        std::optional<StoredCrash> c = storedCrashFromJson(v);
        if (!c)
            return std::nullopt;
        out.append(std::move(*c));
    }
    return out;
}

// An object's keys are unique, so equal size plus membership proves the key sets identical. A
// record written without one of its optional values lacks that key and fails here, although
// storedCrashFromJson would accept it.
bool hasStoredKeys(const QJsonValue &v)
{
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    if (o.size() != storedCrashKeys().size())
        return false;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!storedCrashKeys().contains(it.key()))
            return false;
    }
    return true;
}

QDateTime cutoffFrom(const QDateTime &now) { return now.addSecs(-kQueueMaxAgeSeconds); }

// ---- the queue, under the caller's lock ----

bool saveQueueLocked(const QList<StoredCrash> &crashes)
{
    // An empty queue is stored as no file at all, not as an empty array.
    if (crashes.isEmpty()) {
        if (!crash_folder::exists(kQueueFile))
            return true;
        return crash_folder::removeFile(kQueueFile) && !crash_folder::exists(kQueueFile);
    }
    if (crash_folder::writeFileAtomically(kQueueFile, encodeRecords(crashes)) != crash_folder::WriteStatus::ok)
        return false;
    // The write counts only once the file reads back with the same ids in the same order. The
    // lenient decodeRecords is used, so a record that has just passed the age limit does not make
    // the save fail.
    const std::optional<QByteArray> back = crash_folder::readFile(kQueueFile, kMaxFileBytes);
    if (!back)
        return false;
    const std::optional<QList<StoredCrash>> read = decodeRecords(*back);
    if (!read || read->size() != crashes.size())
        return false;
    for (qsizetype i = 0; i < crashes.size(); ++i) {
        if (read->at(i).id != crashes.at(i).id)
            return false;
    }
    return true;
}

// Loading also repairs: unusable files are deleted and rejected records are dropped from disk.
// Even a plain query can therefore change the file, which is why readers need the lock too.
QList<StoredCrash> loadQueueLocked()
{
    bool tooLarge = false;
    const std::optional<QByteArray> bytes = crash_folder::readFile(kQueueFile, kMaxFileBytes, &tooLarge);
    if (!bytes) {
        // Only an oversized file is deleted. One that is missing or could not be read is left
        // alone and treated as an empty queue for this call.
        if (tooLarge)
            crash_folder::removeFile(kQueueFile);
        return {};
    }
    const CheckedQueue checked = checkedQueueRecords(*bytes, Clock::shared()->now());
    if (!checked.usable) {
        crash_folder::removeFile(kQueueFile);
        return {};
    }
    if (checked.total == checked.kept.size())
        return checked.kept;
    // With five records of which two are expired, the file is rewritten with the other three. If
    // that rewrite fails, the whole file is removed and the three are given up as well, so the
    // returned list matches what is meant to be on disk.
    if (saveQueueLocked(checked.kept))
        return checked.kept;
    crash_folder::removeFile(kQueueFile);
    return {};
}

} // namespace

// ---- records ----------------------------------------------------------------

const QSet<QString> &storedCrashKeys()
{
    static const QSet<QString> keys
        = {"schema", "id", "at", "kind", "reason", "stack", "screen", "uptimeMs", "lowMemory", "wireData"};
    return keys;
}

// The wire data is the reference: it must pass validatedPayload for this id, and the separate
// fields must then repeat what it says. Changing one field without rebuilding wireData makes the
// record invalid.
bool StoredCrash::isValid() const
{
    if (schema != 1 || !uptimeMs || !lowMemory)
        return false;
    const std::optional<CrashReportPayload> p = validatedPayload(wireData, id);
    if (!p)
        return false;
    return p->at == isoText(at) && p->kind == kind && p->reason == reason && p->stack == stack
        && p->context.screen == screen && p->context.uptimeMs == uptimeMs && p->context.lowMemory == *lowMemory;
}

// Stamps schema 1, the only value isValid accepts.
StoredCrash StoredCrash::from(const PendingCrash &c)
{
    StoredCrash s;
    s.schema = 1;
    s.id = c.id;
    s.at = c.at;
    s.kind = c.kind;
    s.reason = c.reason;
    s.stack = c.stack;
    s.screen = c.screen;
    s.uptimeMs = c.uptimeMs;
    s.lowMemory = c.lowMemory;
    s.wireData = c.wireData;
    return s;
}

// The stored form has no place for pairedAtCapture, so that field keeps PendingCrash's own default
// after a round trip through a file.
PendingCrash StoredCrash::toPendingCrash() const
{
    PendingCrash c;
    c.id = id;
    c.at = at;
    c.kind = kind;
    c.reason = reason;
    c.stack = stack;
    c.screen = screen;
    c.uptimeMs = uptimeMs;
    c.lowMemory = lowMemory.value_or(false);
    c.wireData = wireData;
    return c;
}

// Absent optional values are left out rather than written as null; storedCrashFromJson reads both
// forms as absent.
QJsonObject toJson(const StoredCrash &c)
{
    QJsonObject o;
    if (c.schema)
        o.insert(QLatin1String("schema"), double(*c.schema));
    o.insert(QLatin1String("id"), c.id);
    // Dates are stored as seconds since 2001 with a fraction: 978307201500 ms since 1970 becomes
    // 1.5.
    o.insert(QLatin1String("at"), double(c.at.toMSecsSinceEpoch() - kReferenceMsecs) / 1000.0);
    o.insert(QLatin1String("kind"), c.kind);
    o.insert(QLatin1String("reason"), c.reason);
    o.insert(QLatin1String("stack"), c.stack);
    o.insert(QLatin1String("screen"), c.screen);
    if (c.uptimeMs)
        o.insert(QLatin1String("uptimeMs"), double(*c.uptimeMs));
    if (c.lowMemory)
        o.insert(QLatin1String("lowMemory"), *c.lowMemory);
    if (c.wireData)
        o.insert(QLatin1String("wireData"), QString::fromLatin1(c.wireData->toBase64()));
    return o;
}

// Checks types and ranges only. Unknown keys are ignored and optional values may be missing; the
// stricter rules are in hasStoredKeys and isValid, which the checked* functions add.
std::optional<StoredCrash> storedCrashFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    StoredCrash c;

    const QJsonValue schema = o.value(QLatin1String("schema"));
    // Absent is acceptable here, but a value that is present and not a whole number fails the
    // record. uptimeMs below follows the same rule.
    if (!isAbsent(schema)) {
        c.schema = integerOf(schema);
        if (!c.schema)
            return std::nullopt;
    }
    const auto id = requiredString(o, "id"), kind = requiredString(o, "kind"), reason = requiredString(o, "reason"),
               stack = requiredString(o, "stack"), screen = requiredString(o, "screen");
    const QJsonValue at = o.value(QLatin1String("at"));
    if (!id || !kind || !reason || !stack || !screen || !at.isDouble())
        return std::nullopt;
    const double seconds = at.toDouble();
    // At most 1e12 seconds means 1e15 ms, which keeps llround and the added origin well inside
    // qint64.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxStoredSeconds)
        return std::nullopt;
    c.id = *id;
    // Rounding matters because a product such as 1.001 * 1000 can land just under 1001, and
    // truncation would lose a millisecond. The stored 1.5 returns to 978307201500.
    c.at = QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kReferenceMsecs, QTimeZone::utc());
    c.kind = *kind;
    c.reason = *reason;
    c.stack = *stack;
    c.screen = *screen;

    const QJsonValue uptime = o.value(QLatin1String("uptimeMs"));
    if (!isAbsent(uptime)) {
        c.uptimeMs = integerOf(uptime);
        if (!c.uptimeMs)
            return std::nullopt;
    }
    const QJsonValue lowMemory = o.value(QLatin1String("lowMemory"));
    if (!isAbsent(lowMemory)) {
        if (!lowMemory.isBool())
            return std::nullopt;
        c.lowMemory = lowMemory.toBool();
    }
    const QJsonValue wire = o.value(QLatin1String("wireData"));
    if (!isAbsent(wire)) {
        if (!wire.isString())
            return std::nullopt;
        // By default Qt skips characters that are not base64; this option turns them into a
        // failure, so damaged text is not decoded into different bytes.
        const auto decoded
            = QByteArray::fromBase64Encoding(wire.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || !wire.toString().isSimpleText())
            return std::nullopt;
        c.wireData = *decoded;
    }
    return c;
}

QByteArray encodeRecord(const StoredCrash &crash)
{
    return QJsonDocument(toJson(crash)).toJson(QJsonDocument::Compact);
}

QByteArray encodeRecords(const QList<StoredCrash> &crashes)
{
    QJsonArray array;
    for (const StoredCrash &c : crashes)
        array.append(toJson(c));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The lenient reading, enough for saveAwaitingConsent to compare what it just wrote. Loading goes
// through checkedConsentRecord.
std::optional<StoredCrash> decodeRecord(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return storedCrashFromJson(doc.object());
}

std::optional<QList<StoredCrash>> decodeRecords(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return recordsFromDocument(doc);
}

// The key check needs the raw object, since after decoding an extra key would no longer be
// visible.
std::optional<StoredCrash> checkedConsentRecord(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !hasStoredKeys(doc.object()))
        return std::nullopt;
    std::optional<StoredCrash> c = storedCrashFromJson(doc.object());
    if (!c || !c->isValid())
        return std::nullopt;
    return c;
}

// usable stays false when the bytes are not a JSON array of decodable records. Otherwise total
// counts all records and kept holds those that passed: three records with one expired give total 3
// and kept 2, which tells loadQueueLocked to rewrite the file.
CheckedQueue checkedQueueRecords(const QByteArray &bytes, const QDateTime &now)
{
    CheckedQueue out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return out;
    const std::optional<QList<StoredCrash>> decoded = recordsFromDocument(doc);
    if (!decoded)
        return out;
    const QJsonArray parsed = doc.array();
    if (parsed.size() != decoded->size())
        return out;
    out.usable = true;
    out.total = decoded->size();
    const QDateTime cutoff = cutoffFrom(now);
    for (qsizetype i = 0; i < decoded->size(); ++i) {
        const StoredCrash &c = decoded->at(i);
        // A record exactly at the cutoff is dropped, as only later ones pass. The strict key check
        // uses the raw element with the same index.
        if (hasStoredKeys(parsed.at(i)) && c.at > cutoff && c.isValid())
            out.kept.append(c);
    }
    return out;
}

QString directoryPath() { return crash_folder::path(); }

// ---- consent file -------------------------------------------------------------

std::optional<PendingCrash> loadAwaitingConsent()
{
    bool tooLarge = false;
    const std::optional<QByteArray> bytes = crash_folder::readFile(kConsentFile, kMaxFileBytes, &tooLarge);
    if (!bytes) {
        if (tooLarge)
            crash_folder::removeFile(kConsentFile);
        return std::nullopt;
    }
    const std::optional<StoredCrash> record = checkedConsentRecord(*bytes);
    if (!record) {
        // A record that fails the checks would fail them again at the next load, so the file is
        // removed.
        crash_folder::removeFile(kConsentFile);
        return std::nullopt;
    }
    return record->toPendingCrash();
}

// permanent tells the caller whether repeating the save is pointless: true for an invalid record
// or a lasting file error, false for a passing error and for a read-back that does not match. It
// may be null.
bool saveAwaitingConsent(const PendingCrash &crash, bool *permanent)
{
    if (permanent)
        *permanent = false;
    const StoredCrash record = StoredCrash::from(crash);
    if (!record.isValid()) {
        if (permanent)
            *permanent = true;
        return false;
    }
    const crash_folder::WriteStatus status = crash_folder::writeFileAtomically(kConsentFile, encodeRecord(record));
    if (status != crash_folder::WriteStatus::ok) {
        if (permanent)
            *permanent = status == crash_folder::WriteStatus::permanent;
        return false;
    }
    const std::optional<QByteArray> back = crash_folder::readFile(kConsentFile, kMaxFileBytes);
    if (!back)
        return false;
    const std::optional<StoredCrash> read = decodeRecord(*back);
    // Success means that the file on disk carries this id and the same wire bytes, not just that
    // the write reported no error.
    return read && read->id == record.id && sameBytes(read->wireData, record.wireData);
}

void deleteConsentFile() { crash_folder::removeFile(kConsentFile); }

// ---- queue file ---------------------------------------------------------------

bool isQueued(const QString &id)
{
    std::lock_guard guard(queueLock());
    const QList<StoredCrash> queue = loadQueueLocked();
    return std::any_of(queue.begin(), queue.end(), [&](const StoredCrash &c) { return c.id == id; });
}

bool enqueue(const PendingCrash &crash)
{
    // The record is checked before the lock is taken, so an invalid crash leaves the queue file
    // untouched.
    const StoredCrash record = StoredCrash::from(crash);
    if (!record.isValid())
        return false;
    std::lock_guard guard(queueLock());
    QList<StoredCrash> queue = loadQueueLocked();
    // A crash already queued under this id is replaced and moves to the end. The front holds the
    // records added longest ago, and those go first when the limit is exceeded.
    queue.removeIf([&](const StoredCrash &c) { return c.id == record.id; });
    queue.append(record);
    while (queue.size() > kQueueLimit)
        queue.removeFirst();
    if (!saveQueueLocked(queue))
        return false;
    // This second load applies the age limit, so a crash older than the cutoff is written, dropped
    // again here and reported as false.
    const QList<StoredCrash> back = loadQueueLocked();
    return std::any_of(back.begin(), back.end(), [&](const StoredCrash &c) {
        return c.id == record.id && sameBytes(c.wireData, record.wireData);
    });
}

QList<PendingCrash> loadQueue()
{
    std::lock_guard guard(queueLock());
    QList<PendingCrash> out;
    for (const StoredCrash &c : loadQueueLocked())
        out.append(c.toPendingCrash());
    return out;
}

void removeFromQueue(const QSet<QString> &ids)
{
    // With nothing to remove, the file is neither loaded nor repaired.
    if (ids.isEmpty())
        return;
    std::lock_guard guard(queueLock());
    QList<StoredCrash> queue = loadQueueLocked();
    queue.removeIf([&](const StoredCrash &c) { return ids.contains(c.id); });
    // Removing the last record deletes the file, through the empty case of saveQueueLocked.
    saveQueueLocked(queue);
}

void clearQueue()
{
    std::lock_guard guard(queueLock());
    // Deletes without loading first, so it also works when the contents cannot be decoded.
    crash_folder::removeFile(kQueueFile);
}

} // namespace qbk::CrashStore
