// The note registry changed one note at a time against the registry as it
// was first built, which rebuilt, counted and sorted every list on each
// operation: the same calls, or a change of one note in place of the whole
// lists before and after, leave the same notes, in the same order, with the
// same overflow and the same answer to whether capture must be
// conservative.
#include "crash/crash_text.h"
#include "crash/note_registry.h"
#include "support/test_main.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <functional>

using namespace qbk;

namespace {

// A text's grapheme and scalar counts, each text counted once: the
// reference counts again and again, which would make the test slow under
// the sanitizers.
struct Measure {
    qsizetype characters = 0;
    qsizetype scalars = 0;
};

const Measure &measureOf(const QString &text)
{
    static QHash<QString, Measure> measured;
    auto it = measured.constFind(text);
    if (it == measured.constEnd())
        it = measured.insert(text, {crash_text::graphemeCount(text), crash_text::scalarCount(text)});
    return *it;
}

qsizetype characters(const QString &text) { return measureOf(text).characters; }

const QString kActive = NoteRegistry::kActiveQueueNotes;
const QString kCompose = NoteRegistry::kComposeNote;
const QString kSending = NoteRegistry::kSendingNote;

// The registry as first built: whole lists, each operation normalises,
// counts and sorts its lists again and checks the limits over all keys.
class WholeRebuildRegistry {
public:
    void appendHistory(const QStringList &notes, const QString &source)
    {
        const QStringList added = normalized(notes);
        if (added.isEmpty())
            return;
        const QString key = source + kHistorySuffix;
        m_notesByKey.insert(key, distinct(m_notesByKey.value(key) + added));
        enforceLimits();
    }
    void replace(const QStringList &notes, const QString &source)
    {
        const QStringList list = longestFirst(normalized(notes));
        if (list.isEmpty())
            m_notesByKey.remove(source);
        else
            m_notesByKey.insert(source, list);
        enforceLimits();
    }
    void retire(const QString &source)
    {
        collectRetired(source, true);
        m_notesByKey.remove(source);
        m_notesByKey.remove(source + kHistorySuffix);
        enforceLimits();
    }
    void resetSession(const QStringList &notes, const QString &source)
    {
        const QStringList list = longestFirst(normalized(notes));
        collectRetired(source, false);
        if (list.isEmpty()) {
            m_notesByKey.remove(source);
            m_notesByKey.remove(source + kHistorySuffix);
        } else {
            m_notesByKey.insert(source, list);
            m_notesByKey.insert(source + kHistorySuffix, list);
        }
        enforceLimits();
    }
    void clearSendingNote()
    {
        m_notesByKey.remove(kSending);
        m_notesByKey.remove(kSending + kHistorySuffix);
        enforceLimits();
    }
    QStringList snapshot() const { return longestFirst(allDistinct()); }
    bool needsConservativeCapture() const
    {
        if (m_overflowed)
            return true;
        for (const QStringList &list : m_notesByKey)
            for (const QString &n : list)
                if (characters(n) <= 2)
                    return true;
        return false;
    }
    bool overflowed() const { return m_overflowed; }

private:
    static inline const QString kHistorySuffix = QStringLiteral(".session-history");
    static inline const QString kRetired = QStringLiteral(".retired-session");

    static QStringList distinct(const QStringList &notes)
    {
        QStringList out;
        QSet<QString> seen;
        for (const QString &n : notes)
            if (!seen.contains(n)) {
                seen.insert(n);
                out.append(n);
            }
        return out;
    }
    static QStringList normalized(const QStringList &notes)
    {
        QStringList out;
        for (const QString &n : notes) {
            const QString t = crash_text::trimmed(n);
            if (!t.isEmpty())
                out.append(t);
        }
        return distinct(out);
    }
    static QStringList longestFirst(const QStringList &notes)
    {
        QList<QPair<qsizetype, QString>> keyed;
        for (const QString &n : notes)
            keyed.append({characters(n), n});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList out;
        for (const auto &k : keyed)
            out.append(k.second);
        return out;
    }
    QStringList allDistinct() const
    {
        QStringList all;
        for (const QStringList &list : m_notesByKey)
            all += list;
        return distinct(all);
    }
    void collectRetired(const QString &source, bool removeWhenEmpty)
    {
        const QStringList collected = distinct(m_notesByKey.value(kRetired) + m_notesByKey.value(source)
                                               + m_notesByKey.value(source + kHistorySuffix));
        if (!collected.isEmpty())
            m_notesByKey.insert(kRetired, collected);
        else if (removeWhenEmpty)
            m_notesByKey.remove(kRetired);
    }
    void enforceLimits()
    {
        const QStringList all = allDistinct();
        qsizetype scalars = 0;
        for (const QString &n : all)
            scalars += measureOf(n).scalars;
        if (m_overflowed || all.size() > NoteRegistry::kMaxNotes || scalars > NoteRegistry::kMaxScalars) {
            m_overflowed = true;
            m_notesByKey.clear();
        }
    }

    QHash<QString, QStringList> m_notesByKey;
    bool m_overflowed = false;
};

// The calls both registries take alike.
struct Registry {
    std::function<void(const QStringList &, const QString &)> appendHistory;
    std::function<void(const QStringList &, const QString &)> replace;
    std::function<void(const QStringList &, const QString &)> resetSession;
    std::function<void(const QString &)> retire;
    std::function<void()> clearSendingNote;
};

Registry callsOf(WholeRebuildRegistry *r)
{
    return {[r](const QStringList &n, const QString &s) { r->appendHistory(n, s); },
            [r](const QStringList &n, const QString &s) { r->replace(n, s); },
            [r](const QStringList &n, const QString &s) { r->resetSession(n, s); },
            [r](const QString &s) { r->retire(s); }, [r] { r->clearSendingNote(); }};
}

Registry processRegistry()
{
    return {&NoteRegistry::appendHistory, &NoteRegistry::replace, &NoteRegistry::resetSession, &NoteRegistry::retire,
            &NoteRegistry::clearSendingNote};
}

// Longest first, ties in text order: how two snapshots are compared, as
// the order of notes of the same length is not part of the answer.
QStringList canonical(const QStringList &notes)
{
    QList<QPair<qsizetype, QString>> keyed;
    for (const QString &n : notes)
        keyed.append({characters(n), n});
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QStringList out;
    for (const auto &k : keyed)
        out.append(k.second);
    return out;
}

bool longestFirst(const QStringList &notes)
{
    for (qsizetype i = 1; i < notes.size(); ++i)
        if (characters(notes.at(i - 1)) < characters(notes.at(i)))
            return false;
    return true;
}

// The active signals of a store, as the note feed sees them: ids with an
// optional note, and how many of them show each note text.
struct ActiveList {
    QList<QPair<QString, std::optional<QString>>> signalList;
    QHash<QString, int> shown;

    QStringList notes() const
    {
        QStringList out;
        for (const auto &s : signalList)
            if (s.second)
                out.append(*s.second);
        return out;
    }
    // Sets, adds (a new id) or removes (no value) one signal's note; answers
    // the note no signal shows any more and the one none showed before.
    ShownNoteChange change(const QString &id, bool active, const std::optional<QString> &note)
    {
        std::optional<QString> before;
        qsizetype at = -1;
        for (qsizetype i = 0; i < signalList.size(); ++i)
            if (signalList.at(i).first == id)
                at = i;
        if (at >= 0)
            before = signalList.at(at).second;
        if (!active && at >= 0)
            signalList.removeAt(at);
        else if (active && at >= 0)
            signalList[at].second = note;
        else if (active)
            signalList.append({id, note});
        const std::optional<QString> after = active ? note : std::nullopt;
        ShownNoteChange out;
        if (before == after)
            return out;
        if (before && --shown[*before] == 0) {
            shown.remove(*before);
            out.hidden = before;
        }
        if (after && shown[*after]++ == 0)
            out.shown = after;
        return out;
    }
    void assign(const QList<QPair<QString, std::optional<QString>>> &list)
    {
        signalList = list;
        shown.clear();
        for (const auto &s : signalList)
            if (s.second)
                ++shown[*s.second];
    }
};

QString randomNote(QRandomGenerator &random, int spread, int longNote)
{
    // White space variants of one text, blanks, one and two characters
    // (also as combining marks and flags), long texts of many scalars.
    static const QStringList fixed{
        QStringLiteral("gauze"),
        QStringLiteral(" gauze"),
        QStringLiteral("gauze\n"),
        QStringLiteral("   "),
        QString(),
        QStringLiteral("ok"),
        QStringLiteral("e\u0301"),
        QStringLiteral("\U0001F1E9\U0001F1EA"),
        QStringLiteral("x"),
        QStringLiteral("Patient prefers the left chair"),
        QStringLiteral("患者は左の椅子"),
    };
    const int pick = int(random.bounded(fixed.size() + spread));
    if (pick < fixed.size())
        return fixed.at(pick);
    const int n = pick - int(fixed.size());
    if (longNote > 0 && n % 11 == 0)
        return QStringLiteral("long %1 ").arg(n) + QString(longNote, QChar(u'a' + n % 26));
    return QStringLiteral("Chart %1 on the desk").arg(n);
}

} // namespace

class TestNoteRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { NoteRegistry::resetForTesting(); }
    void cleanupTestCase() { NoteRegistry::resetForTesting(); }
    void oneChangeIsTheWholeListsBeforeAndAfter();
    void randomChangesMatchTheWholeRebuild_data();
    void randomChangesMatchTheWholeRebuild();
};

void TestNoteRegistry::oneChangeIsTheWholeListsBeforeAndAfter()
{
    NoteRegistry::replace({"gauze", " gauze", "Bed 4"}, kActive);
    NoteRegistry::appendHistory({"gauze", " gauze", "Bed 4"}, kActive);
    // " gauze" goes, "gauze" (the same note) stays; "Bed 9" comes.
    NoteRegistry::applyChange({QStringLiteral(" gauze"), QStringLiteral("Bed 9")}, kActive);
    QCOMPARE(canonical(NoteRegistry::snapshot()), (QStringList{"Bed 4", "Bed 9", "gauze"}));
    // The same change again changes nothing.
    NoteRegistry::applyChange({QStringLiteral(" gauze"), QStringLiteral("Bed 9")}, kActive);
    QCOMPARE(canonical(NoteRegistry::snapshot()), (QStringList{"Bed 4", "Bed 9", "gauze"}));
    // Retired, every note stays in the retired notes, also the one hidden.
    NoteRegistry::applyChange({QStringLiteral("gauze"), std::nullopt}, kActive);
    NoteRegistry::retire(kActive);
    QCOMPARE(canonical(NoteRegistry::snapshot()), (QStringList{"Bed 4", "Bed 9", "gauze"}));
    // A blank note is no note; nothing to do, not even a limit check.
    NoteRegistry::applyChange({std::nullopt, QStringLiteral("  ")}, kActive);
    QCOMPARE(NoteRegistry::snapshot().size(), 3);
}

void TestNoteRegistry::randomChangesMatchTheWholeRebuild_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("spread"); // distinct generated notes
    QTest::addColumn<int>("longNote"); // scalars of every eleventh generated note
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("overflows");
    QTest::newRow("few notes, often short or blank") << 1u << 40 << 600 << 1500 << false;
    QTest::newRow("many notes, some long") << 2u << 1400 << 600 << 700 << false;
    QTest::newRow("too many notes") << 3u << 4000 << 0 << 900 << true;
    QTest::newRow("too many scalars") << 4u << 4000 << 3000 << 700 << true;
}

void TestNoteRegistry::randomChangesMatchTheWholeRebuild()
{
    QFETCH(quint32, seed);
    QFETCH(int, spread);
    QFETCH(int, longNote);
    QFETCH(int, steps);
    QFETCH(bool, overflows);
    QRandomGenerator random(seed);
    WholeRebuildRegistry reference;
    ActiveList active;
    bool registered = true; // the store's registration: registered or retired
    int nextId = 0;
    for (int step = 0; step < steps; ++step) {
        const int what = int(random.bounded(100));
        if (what < 70) {
            // One signal changes: added, its note changed, or gone. The
            // crash reporter's feed and the store each apply the change
            // (registered) or the store retires again (retired); the
            // reference hears the whole lists as the first build did.
            const QStringList before = active.notes();
            const QString id = active.signalList.isEmpty() || random.bounded(3) == 0
                ? QStringLiteral("s-%1").arg(nextId++)
                : active.signalList.at(random.bounded(active.signalList.size())).first;
            const bool stays = random.bounded(4) != 0;
            const std::optional<QString> note
                = random.bounded(3) == 0 ? std::nullopt : std::optional<QString>(randomNote(random, spread, longNote));
            const ShownNoteChange change = active.change(id, stays, note);
            const QStringList after = active.notes();
            reference.appendHistory(before + after, kActive);
            reference.replace(before + after, kActive);
            reference.replace(after, kActive);
            NoteRegistry::applyChange(change, kActive);
            if (registered) {
                reference.appendHistory(after, kActive);
                reference.replace(after, kActive);
                NoteRegistry::applyChange(change, kActive);
            } else {
                reference.retire(kActive);
                NoteRegistry::retire(kActive);
            }
        } else {
            const QStringList notes = active.notes();
            const QStringList before = notes;
            QList<QPair<QString, std::optional<QString>>> list;
            if (what < 75) {
                for (int i = int(random.bounded(30)); i > 0; --i)
                    list.append({QStringLiteral("s-%1").arg(nextId++), randomNote(random, spread, longNote)});
                active.assign(list);
            } else if (what < 82) {
                registered = !registered;
            }
            const QStringList after = active.notes();
            const QStringList typed{randomNote(random, spread, longNote)};
            const bool closes = random.bounded(3) == 0;
            for (const Registry &r : {callsOf(&reference), processRegistry()}) {
                if (what < 75) {
                    // The whole list is assigned (a snapshot).
                    r.appendHistory(before + after, kActive);
                    r.replace(before + after, kActive);
                    r.replace(after, kActive);
                    if (registered) {
                        r.appendHistory(after, kActive);
                        r.replace(after, kActive);
                    } else {
                        r.retire(kActive);
                    }
                } else if (what < 82) {
                    // The station sign-in comes or goes: registered anew, or
                    // retired.
                    if (registered) {
                        r.appendHistory(notes, kActive);
                        r.replace(notes, kActive);
                    } else {
                        r.retire(kActive);
                    }
                } else if (what < 85) {
                    // Another office: a new session from the new list.
                    r.resetSession(notes, kActive);
                } else if (what < 93) {
                    // The composer: typed, shown, maybe closed.
                    r.appendHistory(typed, kCompose);
                    r.replace(typed, kCompose);
                    if (closes)
                        r.retire(kCompose);
                } else {
                    // A send: its note while it runs.
                    r.replace(typed, kSending);
                    if (closes)
                        r.clearSendingNote();
                }
            }
        }

        const QStringList snapshot = NoteRegistry::snapshot();
        QVERIFY2(longestFirst(snapshot), qPrintable(QStringLiteral("step %1").arg(step)));
        QCOMPARE(canonical(snapshot), canonical(reference.snapshot()));
        QCOMPARE(NoteRegistry::overflowed(), reference.overflowed());
        QCOMPARE(NoteRegistry::needsConservativeCapture(), reference.needsConservativeCapture());
        QCOMPARE(NoteRegistry::trySnapshot(), std::optional<QStringList>(snapshot));
    }
    QCOMPARE(reference.overflowed(), overflows); // the limits were reached on the way, or not
}

QTEST_GUILESS_MAIN(TestNoteRegistry)
#include "tst_note_registry.moc"
