// Crash-time redaction and the harvest of a capture file: the worst cases
// (a reason of 100,000 letters, 1,000 registered notes of 200 characters,
// 1,000 notes that share their words, a call stack of 40 frames, the
// client's secrets, capture files of 1 MiB) beside the redaction
// of a typical 200-character reason in the same run. Median and slowest of
// each, in milliseconds, and each median as a multiple of the typical one.
//   bench_crash_redaction [iterations]

#include "crash/crash_capture.h"
#include "crash/crash_redactor.h"
#include "crash/crash_secrets.h"
#include "crash/note_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace qbk;

namespace {

struct Figures {
    double median = 0;
    double slowest = 0;
};

// Times each call of `run` on its own and sorts the times, so the median is the middle entry: with
// 21 iterations it is ms[10] and the slowest is ms[20]. `iterations` must be at least 1, as an
// empty list has no middle; main passes 3 or more.
Figures measure(int iterations, const std::function<qsizetype()> &run)
{
    std::vector<double> ms;
    // The returned sizes are summed and tested below, which keeps the result of each run in use,
    // so the measured work cannot be dropped as dead code.
    qsizetype sink = 0;
    QElapsedTimer timer;
    for (int i = 0; i < iterations; ++i) {
        timer.start();
        sink += run();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    if (sink < 0)
        std::puts("");
    return {ms[ms.size() / 2], ms.back()};
}

// The same seed gives the same lowercase letters in each run of the program, so its figures can be
// compared from run to run. There are no spaces or digits, which makes the text one unbroken word.
QString letters(int n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QString out(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        out[i] = QChar(u'a' + char16_t(rng.bounded(26)));
    return out;
}

// A call stack as the exception handler formats it: one line a frame.
QString stackOf(int frames)
{
    QStringList lines;
    for (int i = 0; i < frames; ++i) {
        // Both numbers grow with the frame, so no two lines are equal: frame 0 ends in "+0x40)
        // [0x55d4c3a2b3c4]" and frame 1 in "+0x41) [0x55d4c3a2b3d4]".
        lines.append(QStringLiteral("/usr/lib/quillbrook/quillbrook(_ZN3qbk10CrashStore12_GLOBAL__N_116"
                                    "terminateHandlerEv+0x%1) [0x55d4c3a2%2]")
                         .arg(0x40 + i, 0, 16)
                         .arg(0xb3c4 + i * 16, 4, 16, QLatin1Char('0')));
    }
    return lines.join(QLatin1Char('\n'));
}

// Holds an e-mail address and a URL with a query among plain words, so the unit that the other
// cases are divided by includes text of both kinds.
const QString kTypicalReason = QStringLiteral(
    "std::runtime_error: the office service refused the signal for room 4 (HTTP 409) while "
    "sending to dr.ng@example-clinic.test; retry at https://api.example.test/v1/signals?room=4 failed.");

void print(const char *name, const Figures &f, double typical)
{
    std::printf("%-48s %9.3f %9.3f %8.1fx\n", name, f.median, f.slowest, f.median / typical);
}

// Truncating replaces the file of the case before. The file is closed when the function returns,
// so the harvest that follows reads it complete.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number counts as 0 and so becomes 3.
    const int iterations = argc > 1 ? std::max(3, atoi(argv[1])) : 21;
    QTemporaryDir data;
    // Set before the first call into the crash code, so that the harvest looks in the temporary
    // folder and not in the user's own data. The folder is removed when main returns.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));

    std::printf("typical reason: %lld characters\n", qlonglong(kTypicalReason.size()));
    CrashRedactor::sanitizeReason(kTypicalReason); // the rules are compiled on first use
    // Taken while no notes or secrets have been registered here; its median is the divisor of
    // every row, so its own row shows 1.0x.
    const Figures typical = measure(iterations, [] { return CrashRedactor::sanitizeReason(kTypicalReason).size(); });
    std::printf("%-48s %9s %9s %9s\n", "case", "median", "slowest", "/typical");
    print("typical 200-character reason", typical, typical.median);

    const QString longReason = QStringLiteral("std::runtime_error: ") + letters(100000, 1);
    print("reason of 100,000 letters",
          measure(iterations, [&] { return CrashRedactor::sanitizeReason(longReason).size(); }), typical.median);
    const QString stack40 = stackOf(40);
    print("stack of 40 frames", measure(iterations, [&] { return CrashRedactor::sanitizeStack(stack40).size(); }),
          typical.median);

    QStringList notes;
    // Seeds 100 to 1099 give each note its own letters, apart from those of the long reason (seed
    // 1).
    for (int i = 0; i < 1000; ++i)
        notes.append(letters(200, 100 + quint32(i)));
    NoteRegistry::appendHistory(notes, NoteRegistry::kActiveQueueNotes);
    NoteRegistry::replace(notes, NoteRegistry::kActiveQueueNotes);
    std::printf("registered notes: %lld\n", qlonglong(NoteRegistry::snapshot().size()));
    print("1,000 notes: the registry's snapshot", measure(iterations, [] { return NoteRegistry::snapshot().size(); }),
          typical.median);
    // Taken once outside the timing, so the next row shows the replacing of notes without the cost
    // of the snapshot, which the row above gives by itself.
    const QStringList snapshot = NoteRegistry::snapshot();
    print("1,000 notes: notes alone over the stack",
          measure(iterations, [&] { return CrashRedactor::redactNotes(stack40, snapshot).size(); }), typical.median);
    // The next three rows repeat the texts measured before the notes were registered; what they
    // take beyond those earlier rows is the price of the notes.
    print("1,000 notes: typical reason",
          measure(iterations, [] { return CrashRedactor::sanitizeReason(kTypicalReason).size(); }), typical.median);
    print("1,000 notes: stack of 40 frames",
          measure(iterations, [&] { return CrashRedactor::sanitizeStack(stack40).size(); }), typical.median);
    print("1,000 notes: reason of 100,000 letters",
          measure(iterations, [&] { return CrashRedactor::sanitizeReason(longReason).size(); }), typical.median);
    NoteRegistry::replace({}, NoteRegistry::kActiveQueueNotes);
    // The registry has to be empty here, or the random notes would add to the cost of the shared
    // ones.
    NoteRegistry::resetForTesting();

    // 1,000 notes that share most of their words, three of them in the
    // reason: every note's passes find parts of the others.
    const QStringList names{"Smith", "Garcia", "Nguyen", "Okafor", "Larsen", "Haddad", "Kowalski", "Moreau"};
    QStringList patients;
    for (int i = 0; i < 1000; ++i) {
        // The number and the suffix keep the notes distinct while the other words repeat: i = 10
        // gives "Patient number 0010 Nguyen-10 waiting for room 2 review".
        patients.append(QStringLiteral("Patient number %1 %2-%3 waiting for room %4 review")
                            .arg(i, 4, 10, QLatin1Char('0'))
                            .arg(names.at(i % names.size()))
                            .arg(i)
                            .arg(1 + i % 9));
    }
    NoteRegistry::appendHistory(patients, NoteRegistry::kActiveQueueNotes);
    NoteRegistry::replace(patients, NoteRegistry::kActiveQueueNotes);
    const QString sharedReason = QStringLiteral("std::runtime_error: lookup failed: ") + patients[0]
        + QStringLiteral(" | ") + patients[1] + QStringLiteral(" | ") + patients[2];
    // With this variable set, the shared case runs 200 times untimed and the program ends, leaving
    // out the rows below; the rows above have already run by then.
    if (qEnvironmentVariableIsSet("ONLY_SHARED")) {
        for (int i = 0; i < 200; ++i)
            CrashRedactor::sanitizeReason(sharedReason);
        return 0;
    }
    print("1,000 shared notes: three in the reason",
          measure(iterations, [&] { return CrashRedactor::sanitizeReason(sharedReason).size(); }), typical.median);
    print("1,000 shared notes: typical reason",
          measure(iterations, [] { return CrashRedactor::sanitizeReason(kTypicalReason).size(); }), typical.median);
    NoteRegistry::resetForTesting();

    // The client's secrets: a device token, a pairing code.
    CrashSecrets::set(CrashSecretKind::deviceToken, {QStringLiteral("qbkdev-") + letters(40, 3)});
    CrashSecrets::set(CrashSecretKind::pairingCode, {QStringLiteral("ABCD-EFGH")});
    // Neither secret occurs in the reason or in the stack, so these two rows show the cost of
    // having secrets set when there is nothing of them to replace.
    print("two secrets: typical reason",
          measure(iterations, [] { return CrashRedactor::sanitizeReason(kTypicalReason).size(); }), typical.median);
    print("two secrets: stack of 40 frames",
          measure(iterations, [&] { return CrashRedactor::sanitizeStack(stack40).size(); }), typical.median);
    CrashSecrets::resetForTesting();

    // The harvest of a capture file of 1 MiB: call stacks (the signal
    // handler's block after the exception's, repeated), and one long line.
    const QString dir = data.path() + QStringLiteral("/Quillbrook/crash");
    QDir().mkpath(dir);
    const QString pending = dir + QStringLiteral("/pending.txt");
    // The order matters to the format: header, kind, reason, then the marker line, after which
    // everything is stack.
    QByteArray stacks = QByteArray(CrashStore::kCaptureHeader)
        + "kind=crash\nreason=std::runtime_error: " + letters(200, 7).toUtf8() + "\n--stack--\n";
    // Each turn adds a whole block of 64 frames, about 7 kB, so the file can end a little past the
    // bound.
    while (stacks.size() < (1 << 20) - 200)
        stacks += stackOf(64).toUtf8() + '\n';
    writeFile(pending, stacks);
    // The file is written once and harvested in each iteration, so the case relies on the harvest
    // leaving it in place.
    print("harvest: 1 MiB of stack lines",
          measure(iterations, [] { return CrashStore::harvestPendingCrash()->stack.size(); }), typical.median);
    writeFile(pending,
              QByteArray(CrashStore::kCaptureHeader) + "kind=crash\nreason=" + letters((1 << 20) - 100, 9).toUtf8()
                  + "\n--stack--\n");
    print("harvest: 1 MiB reason of letters",
          measure(iterations, [] { return CrashStore::harvestPendingCrash()->reason.size(); }), typical.median);
    // A reason of one letter and a stack of one unbroken line: the cost comes from the length of
    // the line, not from the number of lines as in the first harvest case.
    writeFile(pending,
              QByteArray(CrashStore::kCaptureHeader) + "kind=crash\nreason=r\n--stack--\n"
                  + letters((1 << 20) - 100, 11).toUtf8() + '\n');
    print("harvest: 1 MiB stack line of letters",
          measure(iterations, [] { return CrashStore::harvestPendingCrash()->stack.size(); }), typical.median);
    return 0;
}
