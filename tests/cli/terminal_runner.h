#pragma once

#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace quillet::testing {

// One step of a conversation with quillet-cli on a terminal: wait until its output shows expect,
// then type send.
struct TerminalStep {
    std::string expect;
    std::string send;
};

// Runs quillet-cli with a pseudo-terminal as its controlling terminal, standard input, output and
// error, answering its prompts step by step. out holds everything the terminal showed.
[[nodiscard]] CliResult RunCliOnTerminal(const std::vector<std::string>& args, const std::string& currentDir,
                                         const std::vector<TerminalStep>& steps);

}  // namespace quillet::testing
