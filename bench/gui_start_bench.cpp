// Spawn to first painted frame under one Xvfb: OrvaneTV with the default
// theme, alone and with the run command's arguments (engine, broadcast
// plug-in, virtual tuner), against a plain Qt program showing a full-screen
// QWidget; with the run command's arguments also the time until the
// plug-ins are loaded. Runs alternate; each case reports the median.
#include "ratio_reporter.h"
#include "x_server.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<double> oursSeconds, plainSeconds, runCommandSeconds, pluginsLoadedSeconds;

struct Marks {
    double firstPaint = -1;
    double pluginsLoaded = -1;
};

// Starts argv with stdout and stderr on a pipe; seconds until "first paint"
// appears and, when asked, until the broadcast plug-in's line does (30 s).
Marks timeToMarks(const std::vector<std::string> &args, bool waitForPlugins)
{
    Marks marks;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return marks;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string seen;
    pollfd pfd{pipeFds[0], POLLIN, 0};
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    while (poll(&pfd, 1, 30000) > 0) {
        char buffer[256];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, size_t(n));
        if (marks.firstPaint < 0 && seen.find("first paint") != std::string::npos)
            marks.firstPaint = elapsed();
        if (marks.pluginsLoaded < 0 && seen.find("\nBroadcast Plugin ") != std::string::npos)
            marks.pluginsLoaded = elapsed();
        if (marks.firstPaint >= 0 && (!waitForPlugins || marks.pluginsLoaded >= 0))
            break;
    }
    close(pipeFds[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return marks;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(benchmark::State &state, const std::vector<double> &runs)
{
    if (runs.empty()) {
        state.SkipWithError("no run painted");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(median(runs));
    state.counters["runs"] = double(runs.size());
}

void BM_Ours(benchmark::State &state) { report(state, oursSeconds); }
void BM_Plain(benchmark::State &state) { report(state, plainSeconds); }
void BM_RunCommand(benchmark::State &state) { report(state, runCommandSeconds); }
void BM_PluginsLoaded(benchmark::State &state) { report(state, pluginsLoadedSeconds); }

}  // namespace

BENCHMARK(BM_Ours)->Name("start_to_first_paint/ours")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain)->Name("start_to_first_paint/plain_qt")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunCommand)->Name("run_command_first_paint/ours")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain)->Name("run_command_first_paint/plain_qt")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginsLoaded)->Name("run_command_plugins_loaded/ours")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain)->Name("run_command_plugins_loaded/plain_qt")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    std::string display;
    const pid_t xvfb = zemta_test::startXServer("1280x1024x24", &display);
    if (xvfb <= 0 || display.empty()) {
        std::fprintf(stderr, "gui_start_bench: no Xvfb\n");
        return 1;
    }
    const std::string scratch = std::filesystem::temp_directory_path() / ("gui_start_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(scratch + "/run");
    std::filesystem::permissions(scratch + "/run", std::filesystem::perms::owner_all);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    setenv("ORVANE_REPORT_FIRST_PAINT", "1", 1);

    const std::vector<std::string> ours{ORVANE_PROGRAM, "-t", ORVANE_THEME, "-d", scratch};
    const std::vector<std::string> plain{PLAIN_PROGRAM};
    // The run command's arguments, over multiplexes the client generates.
    const std::string data = scratch + "/tv-data";
    const std::string generate = std::string("'") + TV_CLI + "' --data '" + data + "' --generate-only >/dev/null";
    if (std::system(generate.c_str()) != 0)
        std::fprintf(stderr, "gui_start_bench: no generated multiplexes\n");
    setenv("TUNEWELL_VTUNER", (data + "/vtuner").c_str(), 1);
    const std::vector<std::string> runCommand{ORVANE_PROGRAM, "-t", ORVANE_THEME, "-d", data, "-l", ORVANE_LIBRARY};
    const int runs = zemta_bench::full_or_smoke(20, 1);
    for (int i = 0; i < runs; ++i) {
        const Marks a = timeToMarks(ours, false);
        const Marks b = timeToMarks(plain, false);
        const Marks c = timeToMarks(runCommand, true);
        if (a.firstPaint > 0)
            oursSeconds.push_back(a.firstPaint);
        if (b.firstPaint > 0)
            plainSeconds.push_back(b.firstPaint);
        if (c.firstPaint > 0)
            runCommandSeconds.push_back(c.firstPaint);
        if (c.pluginsLoaded > 0)
            pluginsLoadedSeconds.push_back(c.pluginsLoaded);
    }
    const int code = zemta_bench::run_with_ratios(argc, argv);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return code;
}
