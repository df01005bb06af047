#include "cli/key_input.h"

#include <fstream>
#include <iostream>

#include "cli/refusal.h"
#include "core/platform/platform.h"

namespace quillet::cli {

namespace {

// Overwrites a buffer that held key text, so that the key does not linger in freed memory. The
// volatile access keeps the compiler from dropping the stores as dead.
void Wipe(std::string& text) {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[i] = 0;
    }
    text.clear();
}

// Owns one entry of key text and wipes it however the check ends.
class KeyText {
public:
    explicit KeyText(std::string text) : m_text(std::move(text)) {}
    ~KeyText() { Wipe(m_text); }
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;
    [[nodiscard]] const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// The first line of a stream without its line end ("\n" or "\r\n").
std::string FirstLine(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::string ReadKeyFileLine(const std::string& keyFile) {
    if (keyFile == "-") {
        return FirstLine(std::cin);
    }
    std::ifstream in(keyFile, std::ios::binary);
    if (!in) {
        Refuse("cannot read the key file " + keyFile);
    }
    return FirstLine(in);
}

std::string AskKeyLine(const char* prompt) {
    platform::SecretLine line = platform::ReadSecretLine(prompt);
    if (!line) {
        Refuse("no terminal to ask for the key; use --key-file");
    }
    return std::move(*line);
}

// One entry of the dialog: the text in the key's code page, refused while typed when too long.
std::string ToKeyEntry(const std::string& utf8) {
    std::string entry = platform::ToKeyCodePage(utf8);
    if (KeyTooLong(entry)) {
        Wipe(entry);
        Refuse(std::string(KeyRefusalText(KeyRefusal::TooLong)));
    }
    return entry;
}

KeyMaterial CheckEntries(const KeyText& first, const KeyText& second) {
    const KeyCheck check = CheckKeyEntries(first.text(), second.text());
    if (check.refusal) {
        Refuse(std::string(KeyRefusalText(*check.refusal)));
    }
    return *check.material;
}

}  // namespace

KeyMaterial ReadKey(const std::optional<std::string>& keyFile) {
    if (keyFile) {
        const KeyText line(ReadKeyFileLine(*keyFile));
        const KeyText entry(ToKeyEntry(line.text()));
        return CheckEntries(entry, entry);
    }
    const KeyText firstLine(AskKeyLine("Key: "));
    const KeyText first(ToKeyEntry(firstLine.text()));
    const KeyText secondLine(AskKeyLine("Repeat key: "));
    const KeyText second(ToKeyEntry(secondLine.text()));
    return CheckEntries(first, second);
}

}  // namespace quillet::cli
