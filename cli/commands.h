#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet::cli {

// The options every command shares.
struct GlobalOptions {
    std::optional<std::string> directory;  // -C: the working directory; the current one when absent
};

// Where the key and the volume serial come from.
struct KeyOptions {
    std::optional<std::string> keyFile;       // a file whose first line is the key, or "-"
    std::optional<std::string> volumeSerial;  // replaces the serial of the working directory's volume
};

struct EncryptCommand {
    bool bind = false;
    std::optional<std::string> skip;
    bool deleteAfter = false;
    KeyOptions key;
    bool json = false;
    std::vector<std::string> paths;
};

struct DecryptCommand {
    bool deleteAfter = false;
    KeyOptions key;
    bool json = false;
    std::vector<std::string> paths;
};

struct VerifyCommand {
    KeyOptions key;
    bool json = false;
    std::vector<std::string> paths;
};

struct ListCommand {
    bool protectedFolder = false;
};

// Each command returns its exit status; a request it turns down throws Refusal before any file
// is written.
int RunEncrypt(const GlobalOptions& global, const EncryptCommand& command);
int RunDecrypt(const GlobalOptions& global, const DecryptCommand& command);
int RunVerify(const GlobalOptions& global, const VerifyCommand& command);
int RunList(const GlobalOptions& global, const ListCommand& command);
int RunInfo(const GlobalOptions& global);

}  // namespace quillet::cli
