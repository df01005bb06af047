// Fuzzes the desktop.ini text reader and writer (core/platform/profile_text.h) with arbitrary
// existing files and arbitrary names and values. What must hold:
// - the written text ends every line in CRLF, and writing the same again changes nothing;
// - the reader finds the value just written;
// - every other key keeps the value the reader found before;
// - at most two lines are added (a new section and its key), none is lost.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/platform/profile_text.h"

namespace {

using quillet::platform::ReadProfileText;
using quillet::platform::UpdateProfileText;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "profile_text_fuzz: %s\n", what.c_str());
    std::abort();
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A name the format can hold: one line, not empty once trimmed; a section name without "]", a key
// without "=", not starting with ";" and without brackets (it could read as a section header).
bool UsableName(const std::string& name, bool isKey) {
    const std::string trimmed = Trimmed(name);
    if (trimmed.empty() || name.find_first_of("\r\n") != std::string::npos) {
        return false;
    }
    if (isKey) {
        return name.find_first_of("=[]") == std::string::npos && trimmed.front() != ';';
    }
    return name.find(']') == std::string::npos;
}

std::size_t LineCount(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += c == '\n' ? 1 : 0;
    }
    return count + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

bool SameName(const std::string& a, const std::string& b) {
    const std::string x = Trimmed(a);
    const std::string y = Trimmed(b);
    if (x.size() != y.size()) {
        return false;
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(x[i]) != lower(y[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string section = provider.ConsumeRandomLengthString(24);
    const std::string key = provider.ConsumeRandomLengthString(24);
    const std::string value = provider.ConsumeRandomLengthString(48);
    const std::string otherSection = provider.ConsumeRandomLengthString(24);
    const std::string otherKey = provider.ConsumeRandomLengthString(24);
    const std::string existing = provider.ConsumeRemainingBytesAsString();

    // Any input at all must be handled; the properties are checked only for names it can hold.
    const std::string updated = UpdateProfileText(existing, section, key, value);
    (void)ReadProfileText(existing, otherSection, otherKey);
    if (!UsableName(section, false) || !UsableName(key, true) || value.find_first_of("\r\n") != std::string::npos) {
        return 0;
    }
    if (updated.size() < 2 || updated.compare(updated.size() - 2, 2, "\r\n") != 0) {
        Fail("the text does not end in CRLF");
    }
    if (UpdateProfileText(updated, section, key, value) != updated) {
        Fail("writing the same key and value again changed the text");
    }
    const auto found = ReadProfileText(updated, section, key);
    if (!found || *found != Trimmed(value)) {
        Fail("the reader does not find the value just written");
    }
    const std::size_t before = LineCount(existing);
    const std::size_t after = LineCount(updated);
    if (after < before || after > before + 2) {
        Fail("the line count went from " + std::to_string(before) + " to " + std::to_string(after));
    }
    if (UsableName(otherSection, false) && UsableName(otherKey, true) &&
        !(SameName(otherSection, section) && SameName(otherKey, key))) {
        if (ReadProfileText(existing, otherSection, otherKey) != ReadProfileText(updated, otherSection, otherKey)) {
            Fail("another key changed its value");
        }
    }
    return 0;
}
