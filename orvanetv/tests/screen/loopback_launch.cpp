// Runs a program inside a network namespace whose only interface is the
// loopback interface, beside the catalogue's loopback HTTP server serving
// the files of a folder ("/<relative path>"). The program finds the server
// through ORVANE_MTP_SERVER. When it ends, every request the server got is
// written to the request log, one "<method> <target> served|unknown" a line,
// and the launcher exits with the program's exit code (70: it could not
// start, 71: it ended by a signal).
// orvane_loopback_launch <served folder> <request log> <pid file> -- <program> [arguments...]
#include "loopback_http_server.h"

#include "loopback_network.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

volatile sig_atomic_t childPid = 0;

// An ended test kills the launcher: the program goes with it.
void passOn(int signal)
{
    if (childPid > 0)
        kill(childPid, signal);
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string contentType(const std::filesystem::path &path)
{
    const std::string extension = path.extension().string();
    if (extension == ".png")
        return "image/png";
    if (extension == ".jpg")
        return "image/jpeg";
    return "application/octet-stream";
}

// Answers "/<relative path>" with each file of the folder; the paths served.
std::set<std::string> serveFolder(LoopbackHttpServer &server, const std::filesystem::path &folder)
{
    std::set<std::string> served;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = "/" + std::filesystem::relative(entry.path(), folder).generic_string();
        server.setAnswer(path, 200, readFile(entry.path()), "Content-Type: " + contentType(entry.path()) + "\r\n");
        served.insert(path);
    }
    return served;
}

std::string pathOf(const std::string &target)
{
    const size_t query = target.find('?');
    return query == std::string::npos ? target : target.substr(0, query);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
        std::fprintf(stderr, "usage: %s <served folder> <request log> <pid file> -- <program> [arguments...]\n",
                     argv[0]);
        return 70;
    }
    // Before any thread: the namespace is the process's own.
    if (loopback_network::enter())
        std::printf("network: loopback-only namespace\n");
    else
        std::printf("network: shared (no network namespace: %s); the server listens on 127.0.0.1\n",
                    std::strerror(errno));
    std::fflush(stdout);

    LoopbackHttpServer server;
    const std::set<std::string> served = serveFolder(server, argv[1]);
    const std::string address = "ORVANE_MTP_SERVER=" + server.url("");

    std::vector<char *> environment;
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "ORVANE_MTP_SERVER=", 18) != 0)
            environment.push_back(*entry);
    environment.push_back(const_cast<char *>(address.c_str()));
    environment.push_back(nullptr);

    std::signal(SIGTERM, passOn);
    std::signal(SIGINT, passOn);
    pid_t pid = 0;
    // posix_spawn execs at once: safe beside the server's threads.
    const int failed = posix_spawnp(&pid, argv[5], nullptr, nullptr, argv + 5, environment.data());
    if (failed) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[5], std::strerror(failed));
        return 70;
    }
    childPid = pid;
    std::ofstream(argv[3]) << pid << "\n";

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    childPid = 0;

    std::ofstream log(argv[2]);
    for (const LoopbackHttpServer::Request &request : server.requests())
        log << request.method << " " << request.target << " "
            << (served.count(pathOf(request.target)) ? "served" : "unknown") << "\n";
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    std::fprintf(stderr, "%s ended by signal %d\n", argv[5], WTERMSIG(status));
    return 71;
}
