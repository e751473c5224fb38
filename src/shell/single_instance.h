#pragma once

// One client per user session: the first start holds a lock file and a
// local socket in the user's runtime folder; a later start finds the lock
// held, asks the running client to raise its window and exits.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

namespace qbk {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: where the lock and socket live (default: the runtime folder).
    explicit SingleInstance(const QString &folder = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one client; false when another runs, in
    // which case it has been asked to raise its window.
    bool claim();

    static QString defaultFolder();
    QString socketPath() const;

Q_SIGNALS:
    // A later start asked for the window.
    void raiseRequested();

private:
    bool askRunningToRaise();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace qbk
