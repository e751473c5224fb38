#pragma once

#include <QByteArray>

namespace qbk::bench {

// A large office state as the service would send it: `members` staff,
// `rooms` rooms, 8 signal types and `signals` signals in mixed states, with
// every optional field filled now and then. Deterministic for given counts.
QByteArray generateSnapshotJson(int members = 300, int rooms = 100, int signals = 2000);

} // namespace qbk::bench
