#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace qbk {

// One captured crash in memory: harvested from the capture file, stored in
// the consent and queue files, offered by the reporter and shown by the
// consent view.
struct PendingCrash {
    QString id; // a version-4 UUID, lower case when made here
    QDateTime at; // when the crash happened (UTC)
    QString kind; // "crash", "hang" or "fatal"
    QString reason; // redacted
    QString stack; // redacted
    QString screen; // the screen tag of the crashed run
    std::optional<qint64> uptimeMs; // from that run's launch to the crash
    bool lowMemory = false;
    std::optional<QByteArray> wireData; // the encoded report, once built
    // Whether the crashed run was paired, when its context file said so.
    // Never stored: absent in every record read back from a file.
    std::optional<bool> pairedAtCapture;

    bool operator==(const PendingCrash &) const = default;
};

} // namespace qbk
