#include "cli/key_input.h"

#include <cstdio>

#include "cli/refusal.h"
#include "core/platform/platform.h"

namespace quillet::cli {

namespace {

constexpr int kTerminalTries = 3;
// The longest key line kept: far more than 8 characters, so a longer line is refused as too long.
constexpr std::size_t kMaxKeyLine = 1024;

// Owns one entry of key text and wipes it however the check ends.
class KeyText {
public:
    KeyText() = default;
    explicit KeyText(std::string text) : m_text(std::move(text)) {}
    ~KeyText() { WipeKeyText(m_text); }
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;
    [[nodiscard]] const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

std::string AskKeyLine(const char* prompt) {
    platform::SecretLine line = platform::ReadSecretLine(prompt);
    switch (line.end) {
        case platform::SecretLineEnd::Line:
            break;
        case platform::SecretLineEnd::NoTerminal:
            Refuse("no terminal to ask for the key; use --key-file FILE");
        case platform::SecretLineEnd::EndOfInput:
            Refuse("no key was given");
    }
    return std::move(line.text);
}

// The first line of the key file (or of standard input), read without any stream buffer that could
// keep a copy of it; the buffer it is read into is wiped by its owner.
std::string ReadKeyFileLine(const std::string& keyFile) {
    // Typed at a terminal, the key must not show on the screen.
    if (keyFile == "-" && platform::IsTerminal(0)) {
        return AskKeyLine("Key: ");
    }
    auto line = platform::ReadFirstLineSecret(keyFile, kMaxKeyLine);
    if (!line) {
        Refuse("cannot read the key file " + keyFile + ": " + line.error().reason());
    }
    return std::move(line).value();
}

// The dialog's message, with a hint in English where the Chinese one cannot say it all.
std::string RefusalMessage(KeyRefusal refusal) {
    std::string message(KeyRefusalText(refusal));
    if (refusal == KeyRefusal::NotInCodePage) {
        message +=
            " (the key has a character outside code page 936 or is not UTF-8; type \"?\" in its place "
            "if older files need it)";
    }
    return message;
}

// The refusal of two entries, or their key material in check.
KeyCheck CheckEntries(const KeyText& first, const KeyText& second) {
    if (KeyTextTooLong(first.text()) || KeyTextTooLong(second.text())) {
        return {std::nullopt, KeyRefusal::TooLong};
    }
    return CheckKeyTexts(first.text(), second.text());
}

KeyCheck AskOnTerminal(KeyAsk ask) {
    for (int attempt = 1;; ++attempt) {
        const KeyText first(AskKeyLine("Key: "));
        const KeyText second(ask == KeyAsk::Twice ? AskKeyLine("Repeat key: ") : first.text());
        const KeyCheck check = CheckEntries(first, second);
        if (!check.refusal) {
            return check;
        }
        if (attempt == kTerminalTries) {
            Refuse(RefusalMessage(*check.refusal));
        }
        const std::string again = "quillet-cli: " + RefusalMessage(*check.refusal) + "; try again\n";
        platform::WriteText(stderr, again);
    }
}

}  // namespace

KeyCheck ReadKey(const std::optional<std::string>& keyFile, KeyAsk ask) {
    if (!keyFile) {
        return AskOnTerminal(ask);
    }
    const KeyText line(ReadKeyFileLine(*keyFile));
    const KeyCheck check = CheckEntries(line, line);
    if (check.refusal) {
        Refuse(RefusalMessage(*check.refusal));
    }
    return check;
}

}  // namespace quillet::cli
