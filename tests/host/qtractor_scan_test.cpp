// Debian's qtractor scans plugins in a helper program: it reads lines "CLAP:<module path>" on
// standard input, loads each module through clap_entry, creates every plugin of its factory and
// prints, per plugin,
//
//   CLAP|<name>|<audio ins>:<audio outs>|<MIDI ins>:<MIDI outs>|<param ins>:<param outs>|
//        <flags>|<module path>|<index in factory>|0x<hash>
//
// (one line). A module it cannot load prints nothing. The flags are EXT for a plugin with the
// state extension and RT for one that runs in real time; the hash is salted per run.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kModule = VELLOMIRE_CLAP_MODULE;
constexpr const char* kScanner = QTRACTOR_PLUGIN_SCAN;
constexpr const char* kPreload = SCANNER_PRELOAD;

struct ScanRun {
    bool finished = false; // false: killed after the time limit
    int status = -1;       // wait status
    std::string out;
    std::string err;
};

// Runs the scanner with `input` on standard input and collects both output streams.
ScanRun runScanner(const std::string& input) {
    ScanRun run;
    // A scanner that dies before reading its input must fail the test, not kill it.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (*kPreload) setenv("LD_PRELOAD", kPreload, 1);
        execl(kScanner, kScanner, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return run;
    }
    // The input is a few short lines: it fits the pipe, so writing it whole cannot block.
    const ssize_t written = write(in[1], input.data(), input.size());
    static_cast<void>(written);
    close(in[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 500) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (open > 0) kill(pid, SIGKILL);
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    waitpid(pid, &run.status, 0);
    run.finished = open == 0;
    return run;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// "0x" and one to eight lower-case hexadecimal digits.
bool isHashField(const std::string& f) {
    if (f.size() < 3 || f.size() > 10 || f.compare(0, 2, "0x") != 0) return false;
    for (std::size_t i = 2; i < f.size(); ++i) {
        const char c = f[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

class QtractorScan : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kScanner, X_OK) != 0)
            GTEST_SKIP() << kScanner << " is not installed (Debian package qtractor)";
        ASSERT_EQ(kModule[0], '/') << "the scanner needs an absolute module path";
        ASSERT_EQ(access(kModule, R_OK), 0) << kModule;
    }
};

TEST_F(QtractorScan, ListsVellomireWithItsPortsAndParameters) {
    // The same module twice: the scanner loads it, inits, creates, destroys and deinits each time
    // in one process, so the second line shows that the entry and factory survive a full cycle.
    const std::string request = std::string("CLAP:") + kModule + "\n";
    const ScanRun run = runScanner(request + request);
    ASSERT_TRUE(run.finished) << "scanner did not finish within 60 s\nstderr:\n" << run.err;
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << "scanner wait status " << run.status << "\nstdout:\n"
        << run.out << "\nstderr:\n"
        << run.err;

    const std::vector<std::string> lines = split(run.out, '\n');
    ASSERT_EQ(lines.size(), 3u) << "expected two plugin lines\nstdout:\n"
                                << run.out << "\nstderr:\n"
                                << run.err;
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[0], lines[1]) << "a second scan in the same process differs";

    const std::vector<std::string> f = split(lines[0], '|');
    ASSERT_EQ(f.size(), 9u) << lines[0];
    EXPECT_EQ(f[0], "CLAP");
    EXPECT_EQ(f[1], "Vellomire");
    EXPECT_EQ(f[2], "2:2") << "audio inputs:outputs";
    EXPECT_EQ(f[3], "1:0") << "MIDI inputs:outputs";
    EXPECT_EQ(f[4], "18:0") << "parameters in:out";
    const std::vector<std::string> flagList = split(f[5], ',');
    const std::set<std::string> flags(flagList.begin(), flagList.end());
    EXPECT_EQ(flags.size(), flagList.size()) << f[5];
    EXPECT_TRUE(flags.count("EXT")) << "state extension not seen: " << f[5];
    EXPECT_TRUE(flags.count("RT")) << f[5];
    for (const std::string& flag : flags)
        EXPECT_TRUE(flag == "EXT" || flag == "RT" || flag == "GUI") << "unexpected flag " << flag;
    EXPECT_EQ(f[6], kModule);
    EXPECT_EQ(f[7], "0") << "index in the plugin factory";
    EXPECT_TRUE(isHashField(f[8])) << f[8];
}

} // namespace
