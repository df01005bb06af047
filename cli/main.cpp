// quillet-cli: the command line front end. It parses the arguments and hands each command to the
// same core calls the window uses.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#include "cli/commands.h"
#include "cli/refusal.h"

namespace {

using namespace quillet::cli;

// All the values the command line can carry, filled in by the parser.
struct Arguments {
    GlobalOptions global;
    EncryptCommand encrypt;
    DecryptCommand decrypt;
    VerifyCommand verify;
    ListCommand list;
};

void AddKeyOptions(CLI::App& command, KeyOptions& key) {
    command.add_option("--key-file", key.keyFile,
                       "read the key from the first line of this file (UTF-8; - for standard input) "
                       "instead of asking for it on the terminal");
    command.add_option("--volume-serial", key.volumeSerial,
                       "use this volume serial (XXXX-XXXX) instead of the working directory's, "
                       "e.g. to restore files bound to a drive that is gone");
}

void AddPaths(CLI::App& command, std::vector<std::string>& paths, const char* help) {
    command.add_option("PATH", paths, help)->required();
}

void AddEncrypt(CLI::App& app, EncryptCommand& encrypt) {
    CLI::App* command = app.add_subcommand("encrypt", "write protected copies of files into the protected folder");
    command->add_flag("--bind", encrypt.bind, "bind the protected copies to the volume of the working directory");
    command->add_option("--skip", encrypt.skip, "leave this many leading bytes of each file unencrypted");
    command->add_flag("--delete", encrypt.deleteAfter, "delete each file once its protected copy is complete");
    AddKeyOptions(*command, encrypt.key);
    command->add_flag("--json", encrypt.json, "print one JSON object per line");
    AddPaths(*command, encrypt.paths, "files or folders below the working directory (itself: everything)");
}

void AddDecrypt(CLI::App& app, DecryptCommand& decrypt) {
    CLI::App* command = app.add_subcommand("decrypt", "restore protected files to their original place");
    command->add_flag("--delete", decrypt.deleteAfter, "delete each protected file once it is restored");
    AddKeyOptions(*command, decrypt.key);
    command->add_flag("--json", decrypt.json, "print one JSON object per line");
    AddPaths(*command, decrypt.paths, "protected files or folders, or the original place of one");
}

void AddVerify(CLI::App& app, VerifyCommand& verify) {
    CLI::App* command = app.add_subcommand("verify", "check protected files against the key without writing anything");
    AddKeyOptions(*command, verify.key);
    command->add_flag("--json", verify.json, "print one JSON object per line");
    AddPaths(*command, verify.paths, "protected files or folders, or the original place of one");
}

void AddList(CLI::App& app, ListCommand& list) {
    CLI::App* command = app.add_subcommand("list", "show the tree of the working directory");
    command->add_flag("--protected", list.protectedFolder, "show the protected folder instead");
}

void Configure(CLI::App& app, Arguments& args) {
    app.require_subcommand(1);
    app.add_option("-C,--directory", args.global.directory, "working directory (default: the current one)");
    AddEncrypt(app, args.encrypt);
    AddDecrypt(app, args.decrypt);
    AddVerify(app, args.verify);
    AddList(app, args.list);
    app.add_subcommand("info", "show the working directory, its protected folder and its volume serial");
}

int Dispatch(const CLI::App& app, const Arguments& args) {
    if (app.got_subcommand("encrypt")) {
        return RunEncrypt(args.global, args.encrypt);
    }
    if (app.got_subcommand("decrypt")) {
        return RunDecrypt(args.global, args.decrypt);
    }
    if (app.got_subcommand("verify")) {
        return RunVerify(args.global, args.verify);
    }
    if (app.got_subcommand("list")) {
        return RunList(args.global, args.list);
    }
    return RunInfo(args.global);
}

void PrintError(const std::string& message) {
    std::fprintf(stderr, "quillet-cli: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Quillet: protects the files of a folder with a key.", "quillet-cli");
    Arguments args;
    try {
        Configure(app, args);
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help is a "successful" parse error; everything else is bad usage.
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        PrintError(error.what());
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
