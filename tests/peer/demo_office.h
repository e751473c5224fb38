#pragma once

// The demo's office for `quillbrook-peer --demo`: a dental practice with
// five rooms, two doctors and two assistants and four signal types, paired
// as Dr. Ada Reyes's computer; and the line commands that act on it from the
// terminal.

#include <QJsonObject>
#include <QString>

namespace qbk::test {

class OfficePeer;

QJsonObject demoSnapshot();

// One command line of the demo terminal, run against the peer's office.
// Answers the text to print (several lines at most, ending in a newline).
class DemoConsole {
public:
    explicit DemoConsole(OfficePeer *peer) : m_peer(peer) { }

    static QString help();
    // The reply to `line`; sets `quit` when the line asked to end the demo.
    QString run(const QString &line, bool *quit = nullptr);
    // "signal <room> <type> [<to>]" as a function: the new signal's id, or
    // an empty text with `error` set.
    QString sendSignal(int room, const QString &type, const QString &to, QString *error = nullptr);

private:
    QString list() const;
    OfficePeer *m_peer;
};

} // namespace qbk::test
