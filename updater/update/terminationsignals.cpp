#include "terminationsignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A signal handler may do next to nothing: it writes one byte, and the event loop does the rest.
int s_pipe[2] = {-1, -1};
// Set and read in the GUI thread only.
bool s_received = false;

void onSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(s_pipe[0], &byte, 1);
    (void)written;
}
} // namespace

void TerminationSignals::quitApplicationOnSignal()
{
    if (s_pipe[0] >= 0)
        return;
    // Past a file-size limit (ulimit -f) the kernel would end the updater in the middle of a
    // write and leave its part file behind. Ignored, the write fails with EFBIG, and the download
    // ends as on a full disk: said, and its part file removed.
    std::signal(SIGXFSZ, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_pipe) != 0) {
        qWarning() << "TerminationSignals::quitApplicationOnSignal: no socket pair; signals end the updater at once";
        return;
    }
    auto *notifier = new QSocketNotifier(s_pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte;
        const ssize_t read = ::read(s_pipe[1], &byte, 1);
        (void)read;
        qDebug() << "TerminationSignals: ending on a signal";
        s_received = true;
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A closed terminal or a logged-out session: the part file goes as on any other ending.
    sigaction(SIGHUP, &action, nullptr);
}

bool TerminationSignals::received()
{
    return s_received;
}
