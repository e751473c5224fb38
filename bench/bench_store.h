#pragma once

// A store paired with `snapshot` on the loopback office service, with the
// production services (no-op until the crash reporter and the update
// service are handed in), not the fixture's recording fakes; the program
// ends when the snapshot of `active` signals does not arrive.

#include "support/store_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace qbk::bench {

inline AppStore &startStore(test::StoreFixture &f, const QJsonObject &snapshot, DeviceRole role, int active)
{
    f.peer.setSnapshot(snapshot);
    f.storePairing(role);
    AppStoreCollaborators collaborators = f.collaborators();
    collaborators.services = StoreServices();
    f.store = std::make_unique<AppStore>(collaborators);
    if (!f.waitForSnapshot() || f.store->signalList().size() != active) {
        std::fprintf(stderr, "no snapshot of %d signals\n", active);
        std::exit(1);
    }
    return *f.store;
}

} // namespace qbk::bench
