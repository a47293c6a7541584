#pragma once
// A private Xvfb for benchmarks that need a real X server.

#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

namespace zemta_bench {

// Starts Xvfb with the given screen ("1280x720x24"); its display (":N")
// lands in `display`, empty when it did not answer within 20 s. Returns the
// server's process id, -1 when it could not be started. -noreset: a server
// that resets when its last client leaves refuses the next one meanwhile.
inline pid_t startXvfb(std::string &display, const char *screen)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buffer[32] = {};
    pollfd pfd{fds[0], POLLIN, 0};
    if (poll(&pfd, 1, 20000) > 0 && read(fds[0], buffer, sizeof buffer - 1) > 0)
        display = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
    close(fds[0]);
    return pid;
}

} // namespace zemta_bench
