#pragma once

#include <stdexcept>
#include <string>

namespace quillet::cli {

// A request the command line turns down before any file is touched: bad usage, a refused key, a
// path it will not process. main() prints the message as one line and ends with exit status 2.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void Refuse(const std::string& message) {
    throw Refusal(message);
}

// The exit statuses of the command line.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRowFailed = 1;
inline constexpr int kExitRefused = 2;
inline constexpr int kExitInterrupted = 130;  // SIGINT; another stop signal gives 128 + its number

}  // namespace quillet::cli
