/*
 * Starts the built quillet-cli as a child process through posix_spawn and collects what it left
 * behind. StartCli writes the given standard input to a file in a capture folder, points the
 * child's descriptors 0, 1 and 2 at files there, and returns the pid at once. WaitCli reaps that
 * pid and reads the out and err files back. RunCli joins the two around a temporary capture
 * folder, which has to last until WaitCli has read it.
 */
#include "cli/cli_runner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <stdexcept>

#include "support/temp_dir.h"

extern char** environ;

namespace quillet::testing {

namespace {

std::string TextOf(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

// posix_spawn's file actions and attributes, released however the start ends.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
};

}  // namespace

int StartCli(const std::vector<std::string>& args, const CliSetup& setup, const std::string& capture) {
    WriteFile(capture + "/in", setup.input);
    SpawnSetup spawn;
    // The child opens these files at spawn time, which is why the input file is written first. An
    // empty input gives an empty file, so a read of standard input sees end of file at once.
    posix_spawn_file_actions_addopen(&spawn.actions, 0, (capture + "/in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 1, (capture + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&spawn.actions, 2, (capture + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!setup.currentDir.empty()) {
        // Without a directory set, the child keeps the test's own current directory.
        posix_spawn_file_actions_addchdir_np(&spawn.actions, setup.currentDir.c_str());
    }
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSID);

    // argvText owns the strings, so the char pointers in argv stay valid until posix_spawn
    // returns; argv[0] is the program path and the list ends in a null pointer.
    std::vector<std::string> argvText{QUILLET_CLI_PATH};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, QUILLET_CLI_PATH, &spawn.actions, &spawn.attributes, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start quillet-cli");
    }
    return pid;
}

CliResult WaitCli(int pid, const std::string& capture) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        throw std::runtime_error("waitpid failed");
    }
    CliResult result;
    // A normal exit gives its status, and an end by a signal gives 128 plus the signal number, as
    // shells report it, so SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = TextOf(capture + "/out");
    result.err = TextOf(capture + "/err");
    return result;
}

CliResult RunCli(const std::vector<std::string>& args, const CliSetup& setup) {
    const TempDir capture;
    return WaitCli(StartCli(args, setup, capture.path()), capture.path());
}

}  // namespace quillet::testing
