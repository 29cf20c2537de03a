/*
 * Routes SIGTERM and SIGINT through a process-wide socket pair. The handler writes the signal
 * number as one byte, a notifier on the read end wakes the event loop, and drain() emits
 * quitRequested there.
 */
#include "ui/app/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onQuitSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    // The socket pair is made once and shared by every instance. Non-blocking ends keep the
    // handler from stalling on a full buffer and let drain stop once the pair is empty.
    if (g_pipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) {
            qWarning("Quit signals: socketpair failed; SIGTERM ends the process without the quit work");
            return;
        }
        ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
        ::fcntl(g_pipe[0], F_SETFL, ::fcntl(g_pipe[0], F_GETFL) | O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::drain);

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    struct sigaction action = {};
    // With the default action back, a signal that arrives after destruction ends the process
    // directly.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void QuitSignals::drain()
{
    unsigned char byte = 0;
    int last = 0;
    // Only the last queued signal is emitted, so SIGINT followed by SIGTERM gives one
    // quitRequested with SIGTERM. last stays 0 only when nothing was read.
    while (::read(g_pipe[0], &byte, 1) == 1)
        last = byte;
    if (last)
        emit quitRequested(last);
}
