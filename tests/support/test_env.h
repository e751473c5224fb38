#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace qbk::test {

// A fresh folder for one test, below the build's test scratch folder
// ($QBK_TEST_TMP) or the system's temporary folder. Emptied when created.
QString scratchDir(const QString &name);

// Runs the event loop until `done` holds, for `timeoutMs` at the most; true
// when it holds. A real event loop, not QTest::qWaitFor: the keyring's
// replies (libsecret on the GLib main context) and other processes' output
// are only delivered by a loop that waits for events.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 15000);

// Replaces the file's content with `bytes`.
bool writeFile(const QString &path, const QByteArray &bytes);

// A field of this process's /proc status in kB ("VmRSS", "RssAnon"), -1
// when unknown.
long statusKilobytes(const QByteArray &field);
// This process's resident memory (VmRSS) in kB, -1 when unknown.
long residentKilobytes();

} // namespace qbk::test
