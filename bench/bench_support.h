#pragma once

#include <QJsonObject>

namespace qbk::bench {

// The generated office (300 members, 100 rooms) with exactly `active` open
// signals and `device` as this computer.
QJsonObject officeWithActiveSignals(int active, const QJsonObject &device);

// The heap this process has allocated and not freed, in kB (what the
// resident memory holds besides free holes and code).
long allocatedKilobytes();

} // namespace qbk::bench
