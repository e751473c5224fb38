// Resident memory once idle, for the idle-memory script (idle_memory.sh):
//   bench_idle_memory bare   a bare QApplication
//   bench_idle_memory peer   the loopback office service holding the office
//   bench_idle_memory store  the same service and a store paired with it
// The office is the generated one of 300 members, 100 rooms and 2,000
// active signals. Prints "VmRSS <kB>".

#include "bench_support.h"
#include "support/store_fixture.h"
#include "support/test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cstdio>
#include <cstring>

using namespace qbk;
using namespace qbk::test;

namespace {

// Lets the event loop run for a while (real time: the program is idle).
void idle() { QTest::qWait(1500); }

QJsonObject office2000()
{
    return bench::officeWithActiveSignals(
        2000, QJsonObject{{"id", "dev-12ab"}, {"kind", "desktop_mac"}, {"memberId", "mem-00001"}});
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const char *mode = argc > 1 ? argv[1] : "bare";
    if (std::strcmp(mode, "bare") == 0) {
        idle();
        std::printf("VmRSS %ld\n", test::residentKilobytes());
        return 0;
    }
    StoreFixture f;
    f.peer.setSnapshot(office2000());
    if (std::strcmp(mode, "store") == 0) {
        f.storePairing(DeviceRole::member);
        AppStoreCollaborators collaborators = f.collaborators();
        collaborators.services = StoreServices();
        f.store = std::make_unique<AppStore>(collaborators);
        if (!f.waitForSnapshot() || f.store->signalList().size() != 2000) {
            std::fprintf(stderr, "no snapshot of 2,000 signals\n");
            return 1;
        }
    }
    idle();
    std::printf("VmRSS %ld\n", test::residentKilobytes());
    return 0;
}
