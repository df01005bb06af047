#pragma once

#include <string>
#include <vector>

namespace quillet::testing {

// What one run of quillet-cli left behind.
struct CliResult {
    int exitCode = -1;  // the exit status, or 128 + the signal that ended the program
    std::string out;
    std::string err;
};

struct CliSetup {
    std::string currentDir;  // the child's current directory; the test's when empty
    std::string input;       // standard input
};

// Runs the built quillet-cli as a child process in a new session, so that it has no controlling
// terminal and can never stop to ask for a key.
[[nodiscard]] CliResult RunCli(const std::vector<std::string>& args, const CliSetup& setup = {});

// Starts quillet-cli without waiting for it; WaitCli collects it. Output goes to files in capture.
[[nodiscard]] int StartCli(const std::vector<std::string>& args, const CliSetup& setup, const std::string& capture);
[[nodiscard]] CliResult WaitCli(int pid, const std::string& capture);

}  // namespace quillet::testing
