#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace qbk {

// Whose signature an update image must carry: a certificate chain that ends
// at `anchorPem` (the only trust anchor; never the system's roots), with a
// leaf certificate whose subject OU is `teamIdentifier`, valid when the
// signature's timestamp token says it was made, or at `time` without one.
struct SigningPolicy {
    QByteArray anchorPem; // one or more PEM certificates; empty: nothing is trusted
    QString teamIdentifier; // exactly 10 characters, else nothing is accepted
    QDateTime time; // when certificates must be valid without a timestamp; invalid: the shared clock's now

    bool isUsable() const;
};

} // namespace qbk
