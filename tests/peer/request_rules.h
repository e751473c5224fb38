#pragma once

#include "peer_http_request.h"

#include <QByteArray>
#include <QStringList>

namespace qbk::test {

// What the real office service requires of a REST request, as far as the
// client can get it wrong: the headers (Content-Type exactly with a body,
// no Authorization on the three token-less pairing calls and a bearer token
// on every other call, the App Check header only on pair/request and
// pair/redeem) and the bodies (exact members of their kinds, no nulls, the
// pairing code's form, the name and note clamps, no body where none is
// sent). `endpoint` is the path under <base>/api/v1/. Answers one line per
// broken rule; empty for a request the service would take.
QStringList requestViolations(const PeerHttpRequest &request, const QByteArray &endpoint);

} // namespace qbk::test
