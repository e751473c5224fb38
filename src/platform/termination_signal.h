#pragma once

#include <QObject>

class QSocketNotifier;

namespace qbk {

// SIGTERM as a Qt signal on the main thread. The signal handler only writes
// one byte to a pipe, which is safe inside a handler; a socket notifier on
// the main thread drains the pipe and emits terminationRequested() once per
// turn of the event loop, however many SIGTERMs arrived meanwhile. One per
// process, made on the main thread.
class TerminationSignal final : public QObject {
    Q_OBJECT
public:
    // Installs the handler on first use; later calls return the same object.
    // Null when the pipe or the handler could not be set up.
    static TerminationSignal *instance();

Q_SIGNALS:
    void terminationRequested();

private:
    explicit TerminationSignal(int readFd);
    void drain();

    int m_readFd;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace qbk
