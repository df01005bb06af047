#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet::cli {

// The options every command shares.
struct GlobalOptions {
    // -C DIR: run as if started in DIR. DIR is the working directory, and relative PATH arguments
    // and --key-file are taken from it. The current directory when absent.
    std::optional<std::string> directory;
};

// Where the key and the volume serial come from.
struct KeyOptions {
    std::optional<std::string> keyFile;       // a file whose first line is the key, or "-"
    std::optional<std::string> volumeSerial;  // replaces the serial of the working directory's volume
};

// How a command that works through files reports and what it counts as failure.
struct RunOptions {
    bool json = false;
    bool dryRun = false;  // say what would be done; touch nothing, ask for no key
    bool strict = false;  // skipped files make the exit status 1 too
};

struct EncryptCommand {
    std::string cipher = "fast";  // "fast" (the legacy kind every version reads) or "strong"
    bool bind = false;
    std::optional<std::string> skip;
    bool deleteAfter = false;
    bool update = false;  // replace protected copies whose source is newer
    KeyOptions key;
    RunOptions run;
    std::vector<std::string> paths;
};

struct DecryptCommand {
    bool deleteAfter = false;
    KeyOptions key;
    RunOptions run;
    std::vector<std::string> paths;
};

struct VerifyCommand {
    KeyOptions key;
    RunOptions run;
    std::vector<std::string> paths;
};

struct ListCommand {
    bool protectedFolder = false;
    bool status = false;  // the same as the status command over the whole working directory
    bool json = false;
};

struct StatusCommand {
    bool json = false;
    std::vector<std::string> paths;
};

struct InfoCommand {
    bool json = false;
    std::vector<std::string> paths;  // protected files whose kind to show, instead of the folder's facts
};

// Each command returns its exit status; a request it turns down throws Refusal before any file
// is written.
int RunEncrypt(const GlobalOptions& global, const EncryptCommand& command);
int RunDecrypt(const GlobalOptions& global, const DecryptCommand& command);
int RunVerify(const GlobalOptions& global, const VerifyCommand& command);
int RunList(const GlobalOptions& global, const ListCommand& command);
int RunStatus(const GlobalOptions& global, const StatusCommand& command);
int RunInfo(const GlobalOptions& global, const InfoCommand& command);

}  // namespace quillet::cli
