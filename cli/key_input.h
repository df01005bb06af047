#pragma once

#include <optional>
#include <string>

#include "core/key/key_material.h"

namespace quillet::cli {

// Takes the key as the key dialog does and returns its key material. With a key file (or "-" for
// standard input) its first line is both entries; without one, the key is asked twice on the
// terminal without echo. A key the dialog would refuse is refused with the dialog's message.
// The key is never taken from the command line, where other users could read it.
[[nodiscard]] KeyMaterial ReadKey(const std::optional<std::string>& keyFile);

}  // namespace quillet::cli
