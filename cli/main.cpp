// quillet-cli: the command line front end. It parses the arguments and hands each command to the
// same core calls the window uses.

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/refusal.h"
#include "cli/suggest.h"
#include "core/platform/platform.h"

namespace {

using namespace quillet::cli;

// The name used in every error prefix, in the version text and in the help pointers that usage
// errors end with.
constexpr const char* kProgram = "quillet-cli";

// All the values the command line can carry, filled in by the parser.
struct Arguments {
    // The parser fills every command's struct; Dispatch reads only the one belonging to the chosen
    // subcommand, together with the global options.
    GlobalOptions global;
    EncryptCommand encrypt;
    DecryptCommand decrypt;
    VerifyCommand verify;
    ListCommand list;
    StatusCommand status;
    InfoCommand info;
    std::string helpTopic;
};

// Shown under the top-level help, so the limits, key rules and exit codes appear where a new user
// looks first.
constexpr const char* kFooter =
    "Files shorter than 1024 bytes are not protected; they are reported as skipped.\n"
    "\n"
    "The key is at most 8 bytes in code page 936 (GBK): an ASCII character is one byte, a Chinese\n"
    "character two. A character outside that code page is refused; type \"?\" in its place if older\n"
    "files need it. The key is asked on the terminal without echo (twice for encrypt) or read from\n"
    "the first line of --key-file FILE; it is never taken from the command line.\n"
    "\n"
    "Exit status: 0 when every file succeeded or was skipped; 1 when a file failed (with --strict,\n"
    "also when one was skipped); 2 for a usage error or a refused key or path; 130 when interrupted.\n"
    "\n"
    "Run 'quillet-cli help COMMAND' for the options of a command.";

// Shared by encrypt, decrypt and verify, so all three read the key and volume serial the same way.
void AddKeyOptions(CLI::App& command, KeyOptions& key) {
    command
        .add_option("--key-file", key.keyFile,
                    "read the key from the first line of FILE (UTF-8; - for standard input) instead of asking")
        ->type_name("FILE");
    command
        .add_option("--volume-serial", key.volumeSerial,
                    "use this volume serial instead of the working directory's, e.g. to restore files bound to "
                    "a drive that is gone")
        ->type_name("XXXX-XXXX");
}

// Shared by the three commands that run over files; list and status declare their own --json.
void AddRunOptions(CLI::App& command, RunOptions& run) {
    command.add_flag("-n,--dry-run", run.dryRun, "say what would be done; touch nothing and ask for no key");
    command.add_flag("--strict", run.strict, "let skipped files make the exit status 1 too");
    command.add_flag("--json", run.json, "print one JSON object per line");
}

// PATH is required and positional, and the empty type name keeps a type label out of the usage
// line.
void AddPaths(CLI::App& command, std::vector<std::string>& paths, const char* help) {
    command.add_option("PATH", paths, help)->required()->type_name("");
}

// Because extras are allowed, a misspelled option does not fail the parse; it stays in remaining()
// for RefuseLeftovers to name with a suggestion.
CLI::App* AddCommand(CLI::App& app, const char* name, const char* description) {
    CLI::App* command = app.add_subcommand(name, description);
    // Unknown words are collected and reported with a suggestion instead of the parser's message.
    command->allow_extras();
    return command;
}

void AddEncrypt(CLI::App& app, EncryptCommand& encrypt) {
    CLI::App* command = AddCommand(app, "encrypt", "write protected copies of files into the protected folder");
    // The parser itself rejects any cipher other than fast or strong, as a parse error.
    command
        ->add_option("--cipher", encrypt.cipher,
                     "fast: the legacy cipher every version reads, weak; strong: Argon2id and AES-256-GCM, "
                     "which resist guessing and show any change (recommended)")
        ->check(CLI::IsMember({"fast", "strong"}))
        ->type_name("fast|strong");
    command->add_flag("--bind", encrypt.bind, "bind the protected copies to the volume of the working directory");
    command->add_option("--skip", encrypt.skip, "leave the first N bytes of each file unencrypted (0 to 65534)")
        ->type_name("N");
    command->add_flag("--delete", encrypt.deleteAfter, "delete each file once its protected copy is complete");
    command->add_flag("--update", encrypt.update,
                      "replace a protected copy whose file changed since; an unchanged one is skipped");
    AddKeyOptions(*command, encrypt.key);
    AddRunOptions(*command, encrypt.run);
    AddPaths(*command, encrypt.paths, "files or folders below the working directory (. for everything)");
}

void AddDecrypt(CLI::App& app, DecryptCommand& decrypt) {
    CLI::App* command = AddCommand(app, "decrypt", "restore protected files to their original place");
    command->add_flag("--delete", decrypt.deleteAfter, "delete each protected file once it is restored");
    AddKeyOptions(*command, decrypt.key);
    AddRunOptions(*command, decrypt.run);
    AddPaths(*command, decrypt.paths, "protected files or folders, or the original place of one");
}

void AddVerify(CLI::App& app, VerifyCommand& verify) {
    CLI::App* command = AddCommand(app, "verify", "check protected files against the key without writing anything");
    AddKeyOptions(*command, verify.key);
    AddRunOptions(*command, verify.run);
    AddPaths(*command, verify.paths, "protected files or folders, or the original place of one");
}

void AddList(CLI::App& app, ListCommand& list) {
    CLI::App* command = AddCommand(app, "list", "show the tree of the working directory");
    command->add_flag("--protected", list.protectedFolder, "show the protected folder instead");
    command->add_flag("--status", list.status, "show each file's protection status, as the status command does");
    command->add_flag("--json", list.json, "print one JSON object per line");
}

void AddStatus(CLI::App& app, StatusCommand& status) {
    CLI::App* command = AddCommand(
        app, "status", "show which files are protected, not protected, or a protected copy without original");
    command->add_flag("--json", status.json, "print one JSON object per line");
    command->add_option("PATH", status.paths, "files or folders to look at (default: the whole working directory)")
        ->type_name("");
}

// require_subcommand(0, 1) accepts no command or one. Allowing extras at the top level lets an
// unknown command word reach RefuseLeftovers instead of failing inside the parser.
void Configure(CLI::App& app, Arguments& args) {
    app.footer(kFooter);
    app.require_subcommand(0, 1);
    app.allow_extras();
    app.set_version_flag("--version", std::string(kProgram) + " " + QUILLET_VERSION);
    app.add_option("-C", args.global.directory, "run as if started in DIR, the working directory (default: here)")
        ->type_name("DIR");
    AddEncrypt(app, args.encrypt);
    AddDecrypt(app, args.decrypt);
    AddVerify(app, args.verify);
    AddList(app, args.list);
    AddStatus(app, args.status);
    CLI::App* info = AddCommand(app, "info",
                                "show the working directory, its protected folder and its volume serial, or which "
                                "kind of protected file each PATH is");
    info->add_flag("--json", args.info.json, "print one JSON object (one per PATH)");
    info->add_option("PATH", args.info.paths, "protected files")->type_name("");
    // help is an ordinary subcommand whose optional COMMAND is handed to ShowHelp.
    CLI::App* help = AddCommand(app, "help", "show the help of quillet-cli or of one command");
    help->add_option("COMMAND", args.helpTopic, "the command to explain");
}

void PrintError(const std::string& message) {
    quillet::platform::WriteText(stderr, std::string(kProgram) + ": " + message + "\n");
}

// Ends a usage error the way git does: what was wrong, the likely intent, and where to read more.
[[noreturn]] void RefuseUsage(const std::string& message, const std::string& helpCommand = "--help") {
    // The help command to point at defaults to the top-level --help; a command's own leftovers
    // point at "help COMMAND" instead.
    Refuse(message + "; see '" + kProgram + " " + helpCommand + "'");
}

// The filtered call with an empty filter lists every defined subcommand, help included, as
// candidates for suggestions; the plain call in Dispatch lists only the parsed ones.
std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) {
        names.push_back(command->get_name());
    }
    return names;
}

// An option declared as "-n,--dry-run" yields both "--dry-run" and "-n", so a suggestion can name
// either form.
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string& name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
    return names;
}

// Gives an empty string when NearestWord finds no close candidate, so the message simply ends.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
    const auto nearest = NearestWord(word, candidates);
    return nearest ? " (did you mean '" + *nearest + "'?)" : "";
}

// The first word the parser could not place, named with the closest known one.
void RefuseLeftovers(const CLI::App& app, const CLI::App* command) {
    // Leftovers belong to the chosen command, or to the top level when no command was given; only
    // the first one is reported.
    const CLI::App& where = command != nullptr ? *command : app;
    const std::vector<std::string> leftovers = where.remaining();
    if (leftovers.empty()) {
        return;
    }
    const std::string& word = leftovers.front();
    const std::string helpCommand = command != nullptr ? "help " + command->get_name() : "--help";
    // A word starting with a dash is always taken as an option. A bare word at the top level is an
    // unknown command, and a bare word after a command is an unexpected argument.
    if (!word.empty() && word.front() == '-') {
        // "--skip=5" names the option "--skip".
        const std::string option = word.substr(0, word.find('='));
        RefuseUsage("unknown option '" + option + "'" + DidYouMean(option, OptionNames(where)), helpCommand);
    }
    if (command == nullptr) {
        RefuseUsage("unknown command '" + word + "'" + DidYouMean(word, CommandNames(app)));
    }
    RefuseUsage("unexpected argument '" + word + "'", helpCommand);
}

// An empty topic prints the full help. A name matching a subcommand prints that command's help.
// Any other name is refused with the nearest command name.
int ShowHelp(const CLI::App& app, const std::string& topic) {
    if (topic.empty()) {
        std::fputs(app.help().c_str(), stdout);
        return kExitSuccess;
    }
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == topic) {
            std::fputs(command->help(kProgram).c_str(), stdout);
            return kExitSuccess;
        }
    }
    RefuseUsage("no command '" + topic + "'" + DidYouMean(topic, CommandNames(app)));
}

// Leftovers are refused before any command runs, so a mistyped option never leaves part of the
// work done.
int Dispatch(const CLI::App& app, const Arguments& args) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const CLI::App* command = chosen.empty() ? nullptr : chosen.front();
    RefuseLeftovers(app, command);
    if (command == nullptr) {
        // A bare quillet-cli is a usage error: it says how to use it, where the user will look.
        std::fputs(app.help().c_str(), stderr);
        return kExitRefused;
    }
    const std::string& name = command->get_name();
    if (name == "encrypt") {
        return RunEncrypt(args.global, args.encrypt);
    }
    if (name == "decrypt") {
        return RunDecrypt(args.global, args.decrypt);
    }
    if (name == "verify") {
        return RunVerify(args.global, args.verify);
    }
    if (name == "list") {
        return RunList(args.global, args.list);
    }
    if (name == "status") {
        return RunStatus(args.global, args.status);
    }
    if (name == "info") {
        return RunInfo(args.global, args.info);
    }
    // Every other subcommand is matched above, so this is reached only for help.
    return ShowHelp(app, args.helpTopic);
}

// The parser's own messages, in the lower case the rest of the program's messages use; a name in
// capitals such as PATH stays as it is.
std::string LowerFirst(std::string message) {
    // The first letter is lowered only when the second is already lower case: "Could not convert"
    // becomes "could not convert", while "PATH is required" stays as it is. The size check guards
    // the read of the second character.
    if (message.size() > 1 && std::islower(static_cast<unsigned char>(message[1]))) {
        message.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(message.front())));
    }
    return message;
}

// A test hook: QUILLET_TEST_NAMED_PARTIALS=1 makes the runs write named partial files, as they do
// on FAT and network shares, so that the crash tests reach that path on a file system with O_TMPFILE.
void ApplyTestHooks() {
    // Only the exact value "1" switches named partial files on; any other value leaves them as
    // they are.
    const char* named = std::getenv("QUILLET_TEST_NAMED_PARTIALS");
    if (named != nullptr && std::string(named) == "1") {
        quillet::platform::SetUnnamedFilesAllowed(false);
    }
}

// Hardening runs before parsing or reading any key. Parse errors with exit code 0, namely help and
// version, are printed through the parser. Other parse errors, refusals and any other exception
// thrown while a command runs all end with kExitRefused and one message on standard error.
int Run(int argc, char** argv) {
    // First thing: no core dump may ever hold the key.
    quillet::platform::HardenProcess();
    ApplyTestHooks();
    CLI::App app("Quillet: protects the files of a folder with a key.", kProgram);
    Arguments args;
    try {
        Configure(app, args);
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version are "successful" parse errors; everything else is bad usage.
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        PrintError(LowerFirst(error.what()) + "; see '" + kProgram + " --help'");
        return kExitRefused;
    }
    try {
        return Dispatch(app, args);
    } catch (const Refusal& refusal) {
        PrintError(refusal.what());
        return kExitRefused;
    } catch (const std::exception& error) {
        PrintError(error.what());
        return kExitRefused;
    }
}

}  // namespace

#ifdef _WIN32
// Windows hands a narrow main() its arguments in the ANSI code page, which loses every character
// outside it; the wide ones are converted to UTF-8 here, the form the rest of the program uses.
int wmain(int argc, wchar_t** argv) {
    // The pointers point into the converted strings, which live until Run returns. The terminating
    // null pointer keeps the argv[argc] convention, and argc is passed on unchanged.
    std::vector<std::string> arguments = quillet::platform::Utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    return Run(argc, pointers.data());
}
#else
// Elsewhere the arguments are passed through untouched, in whatever encoding the system supplies.
int main(int argc, char** argv) {
    return Run(argc, argv);
}
#endif
