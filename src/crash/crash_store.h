#pragma once

// The crash files between runs, in the crash folder (crash_folder.h):
//   consent.json  the one crash waiting for the user's decision
//   queue.json    crashes the user agreed to send: at most 5, none older
//                 than 7 days, oldest first
//   pending.txt   the capture file the crash handlers append to
//   context.txt   launch time, screen and pairing of the running process
// Every record carries its exact upload document and is checked against it
// on every read and write; what fails a check is deleted, never repaired.

#include "crash/crash_payload.h"
#include "crash/pending_crash.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace qbk::CrashStore {

inline const QString kConsentFile = QStringLiteral("consent.json");
inline const QString kQueueFile = QStringLiteral("queue.json");
inline const QString kPendingFile = QStringLiteral("pending.txt");
inline const QString kContextFile = QStringLiteral("context.txt");

inline constexpr int kQueueLimit = 5;
inline constexpr qint64 kQueueMaxAgeSeconds = 604800;

// One crash record as stored. `at` is written as seconds since
// 2001-01-01 00:00:00 UTC, a floating-point number; `wireData` as Base64.
struct StoredCrash {
    std::optional<qint64> schema;
    QString id;
    QDateTime at;
    QString kind;
    QString reason;
    QString stack;
    QString screen;
    std::optional<qint64> uptimeMs;
    std::optional<bool> lowMemory;
    std::optional<QByteArray> wireData;

    // Complete, schema 1, and in agreement with its own upload document.
    bool isValid() const;

    static StoredCrash from(const PendingCrash &crash);
    PendingCrash toPendingCrash() const;
    bool operator==(const StoredCrash &) const = default;
};

const QSet<QString> &storedCrashKeys();

// JSON of one record and of a list (the platform coder's form), and their
// decoding (absent on any type error).
QJsonObject toJson(const StoredCrash &crash);
std::optional<StoredCrash> storedCrashFromJson(const QJsonValue &value);
QByteArray encodeRecord(const StoredCrash &crash);
QByteArray encodeRecords(const QList<StoredCrash> &crashes);
std::optional<StoredCrash> decodeRecord(const QByteArray &bytes);
std::optional<QList<StoredCrash>> decodeRecords(const QByteArray &bytes);

// The crash folder's path, after trying to create it (empty when none).
QString directoryPath();

// ---- consent file (no lock) ----
std::optional<PendingCrash> loadAwaitingConsent();
// True when written and read back intact. `permanent` tells a failure that
// will not go away by itself (an invalid record, an unwritable folder).
bool saveAwaitingConsent(const PendingCrash &crash, bool *permanent = nullptr);
void deleteConsentFile();

// ---- queue file (each under the queue lock) ----
bool isQueued(const QString &id);
bool enqueue(const PendingCrash &crash);
QList<PendingCrash> loadQueue();
void removeFromQueue(const QSet<QString> &ids);
void clearQueue();

// The same content checks the loaders make, on bytes given (for the fuzzer).
// The consent file's record, when it passes.
std::optional<StoredCrash> checkedConsentRecord(const QByteArray &bytes);
// The queue's records that pass, and whether the file as a whole does.
struct CheckedQueue {
    bool usable = false; // decodes and parses as an array of the same length
    qsizetype total = 0; // records in the file
    QList<StoredCrash> kept;
};
CheckedQueue checkedQueueRecords(const QByteArray &bytes, const QDateTime &now);

} // namespace qbk::CrashStore
