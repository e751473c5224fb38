#pragma once

#include <QObject>

#include <chrono>

namespace qbk {

// SIGTERM as a Qt signal on the main thread. The signal handler only writes
// one byte to a pipe, which is safe inside a handler. A thread of its own
// waits on that pipe and posts the request to the main thread ahead of the
// events already queued there, so it is heard however busy the event queue
// is (a main thread that never gets back to waiting for input still handles
// posted events); terminationRequested() is emitted once per delivery,
// however many SIGTERMs arrived meanwhile. One per process, made on the main
// thread.
class TerminationSignal final : public QObject {
    Q_OBJECT
public:
    // Installs the handler and starts the watching thread on first use;
    // later calls return the same object. Null when the pipes, the thread
    // or the handler could not be set up.
    static TerminationSignal *instance();

    // The client has decided to quit: its event loop has `grace` to return,
    // after which the watching thread ends the process as SIGTERM's default
    // action would (a loop that cannot return, such as a queue that refills
    // as fast as it drains, still ends). disarmQuitDeadline(), once the loop
    // has returned, lets the process end in its own time.
    void armQuitDeadline(std::chrono::milliseconds grace);
    void disarmQuitDeadline();

Q_SIGNALS:
    void terminationRequested();

protected:
    void customEvent(QEvent *event) override;

private:
    TerminationSignal() = default;
};

} // namespace qbk
