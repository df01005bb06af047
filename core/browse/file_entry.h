#pragma once

#include <string>

namespace quillet {

// The record of one item of the file tree. A folder's sizeText is empty; a file's never is.
struct FileEntry {
    std::string name;      // the entry's own name, as the folder listing gives it
    std::string path;      // full absolute path
    std::string sizeText;  // "%dB", "%dKB" or "%dMB"
};

}  // namespace quillet
