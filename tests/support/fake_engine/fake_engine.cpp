// A recording fake engine program for the tests.
//
//   tessro_fake_engine <name> <record> <sender-pid> <listen-port> <arguments...>
//
// Notes its start in "<record>.<name>.started" (its pid), then waits. A SIGTERM
// sent by <sender-pid> (any sender when it is 0; none when it is -1) appends
// "<name>\n" to <record> and ends the program; SIGTERM from any other process is
// ignored, so tests running side by side cannot disturb the order it records.
// With a listen port other than 0 it first listens on 127.0.0.1 at that port and
// writes "<record>.<name>.failed" when it cannot. The remaining arguments only
// shape its command line (a program path and the flags of the real engine).
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string g_record;
std::string g_line;
long g_sender = 0;

void onTerm(int, siginfo_t *info, void *)
{
    if (g_sender < 0 || (g_sender > 0 && info->si_pid != g_sender))
        return;
    const int fd = ::open(g_record.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd >= 0) {
        [[maybe_unused]] ssize_t n = ::write(fd, g_line.data(), g_line.size());
        ::close(fd);
    }
    ::_exit(0);
}

void writeFile(const std::string &path, const std::string &text)
{
    if (FILE *f = std::fopen(path.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    const std::string name = argv[1];
    g_record = argv[2];
    g_line = name + "\n";
    g_sender = std::strtol(argv[3], nullptr, 10);
    const int port = std::atoi(argv[4]);

    struct sigaction action = {};
    action.sa_sigaction = onTerm;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);

    if (port > 0) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) {
            writeFile(g_record + "." + name + ".failed", "1");
            return 1;
        }
    }
    writeFile(g_record + "." + name + ".started", std::to_string(::getpid()));
    for (;;)
        ::pause();
}
