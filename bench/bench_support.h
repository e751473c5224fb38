#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <vector>

namespace qbk::bench {

// The median and 99th percentile of a series of times.
struct Figures {
    double median = 0;
    double p99 = 0;
};
Figures figuresOf(std::vector<double> times);

// The generated office (300 members, 100 rooms) with exactly `active` open
// signals and `device` as this computer.
QJsonObject officeWithActiveSignals(int active, const QJsonObject &device);

// The heap this process has allocated and not freed, in kB (what the
// resident memory holds besides free holes and code).
long allocatedKilobytes();

} // namespace qbk::bench
