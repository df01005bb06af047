#include "cli/terminal_runner.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quillet::testing {

namespace {

// Reads what the terminal shows until it contains expect (or, for an empty expect, until the
// program closes it). A minute without output means the program hangs: the test fails instead.
bool ReadUntil(int master, std::string& shown, std::size_t& seen, const std::string& expect) {
    while (true) {
        if (!expect.empty()) {
            const std::size_t at = shown.find(expect, seen);
            if (at != std::string::npos) {
                seen = at + expect.size();
                return true;
            }
        }
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 60'000) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            // EIO: every holder of the terminal's other side has closed it.
            return expect.empty();
        }
        shown.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

CliResult RunCliOnTerminal(const std::vector<std::string>& args, const std::string& currentDir,
                           const std::vector<TerminalStep>& steps) {
    std::vector<std::string> argvText{QUILLET_CLI_PATH};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (pid == 0) {
        if (::chdir(currentDir.c_str()) == 0) {
            ::execv(QUILLET_CLI_PATH, argv.data());
        }
        ::_exit(127);
    }
    CliResult result;
    std::size_t seen = 0;
    for (const TerminalStep& step : steps) {
        if (!ReadUntil(master, result.out, seen, step.expect)) {
            break;
        }
        (void)!::write(master, step.send.data(), step.send.size());
    }
    (void)ReadUntil(master, result.out, seen, {});
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace quillet::testing
