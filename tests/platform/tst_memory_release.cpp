// Giving memory back to the system: both calls reach the GNU C library's
// allocator (they did nothing while its name was unknown where they were
// built).
#include "platform/memory_release.h"
#include "support/test_env.h"
#include "support/test_main.h"

#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QBK_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QBK_SANITIZED_ALLOCATOR 1
#endif
#endif

using namespace qbk;

class TestMemoryRelease : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void freedSmallBlocksGoBack();
    void largeBlocksStayMappedApart();
};

void TestMemoryRelease::initTestCase()
{
#if !defined(__GLIBC__)
    QSKIP("the GNU C library's allocator only");
#endif
#if defined(QBK_SANITIZED_ALLOCATOR)
    QSKIP("the sanitizer's allocator stands in for the C library's");
#endif
}

void TestMemoryRelease::freedSmallBlocksGoBack()
{
    // 64 MB in small blocks, each touched; all but the last freed, which
    // keeps the heap from shrinking at its end: only the trim gives the
    // pages back.
    constexpr size_t kBlock = 200;
    constexpr size_t kCount = 64 * 1024 * 1024 / kBlock;
    std::vector<char *> blocks(kCount);
    for (char *&b : blocks) {
        b = static_cast<char *>(std::malloc(kBlock));
        QVERIFY(b);
        b[0] = b[kBlock - 1] = 1;
    }
    for (size_t i = 0; i + 1 < kCount; ++i)
        std::free(blocks[i]);
    const long before = test::residentKilobytes();
    releaseFreeMemory();
    const long after = test::residentKilobytes();
    std::free(blocks.back());
    QVERIFY2(before - after > 32 * 1024, qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(after)));
}

void TestMemoryRelease::largeBlocksStayMappedApart()
{
#if defined(__GLIBC__)
    // Freeing a mapped block raises the allocator's own limit for mapping,
    // unless it was fixed: the next block of that size is then mapped too.
    keepLargeBlocksApart();
    constexpr size_t kLarge = 4 * 1024 * 1024;
    void *first = std::malloc(kLarge);
    QVERIFY(first);
    std::free(first);
    const size_t mappedBefore = mallinfo2().hblks;
    void *second = std::malloc(kLarge);
    QVERIFY(second);
    const size_t mappedAfter = mallinfo2().hblks;
    std::free(second);
    QCOMPARE(mappedAfter, mappedBefore + 1);
#endif
}

QTEST_GUILESS_MAIN(TestMemoryRelease)
#include "tst_memory_release.moc"
