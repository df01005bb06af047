#pragma once

#include <optional>
#include <string>

#include "core/key/key_material.h"

namespace quillet::cli {

// How often the key is asked on a terminal: a new key twice, so that a typing mistake cannot lock
// files away; a key that only opens files once, since a wrong one is found by the check anyway.
enum class KeyAsk { Once, Twice };

// Takes the key under the key dialog's rules and returns its check: the key material and the key's
// bytes (the refusal is always empty). With a key file (or
// "-" for standard input) its first line is the key; standard input that is a terminal is read
// without echo. Without one, the key is asked on the terminal without echo, and a refused entry
// is asked again, up to three tries. The key is never taken from the command line, where other
// users could read it.
[[nodiscard]] KeyCheck ReadKey(const std::optional<std::string>& keyFile, KeyAsk ask);

}  // namespace quillet::cli
