// A program whose main thread is caught in an event queue that refills as
// fast as it drains: each event posts the next and delivers what is posted
// (as a layout done at once from an event handler does), so the event loop
// never gets back to waiting for input and never returns.
// tst_termination_signal runs it as a child and sends it SIGTERM; it
// answers as the client does: it says "requested" on standard output, arms
// the quit deadline and asks to quit.

#include "platform/termination_signal.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <cstdio>

namespace {

class Refill : public QObject {
protected:
    void customEvent(QEvent *) override
    {
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qbk::TerminationSignal *termination = qbk::TerminationSignal::instance();
    if (!termination)
        return 2;
    QObject::connect(termination, &qbk::TerminationSignal::terminationRequested, [termination] {
        std::puts("requested");
        std::fflush(stdout);
        termination->armQuitDeadline(std::chrono::milliseconds(200));
        QCoreApplication::quit();
    });
    Refill refill;
    QCoreApplication::postEvent(&refill, new QEvent(QEvent::User));
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
