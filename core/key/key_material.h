#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

inline constexpr std::size_t kKeyLength = 8;
using KeyBytes = std::array<std::uint8_t, kKeyLength>;

// The eight key bytes themselves, which the strong kind of protected file derives its keys from
// (the legacy cipher's key material cannot give them back). Every copy overwrites its bytes with
// zeros when it goes.
class KeySecret {
public:
    KeySecret() = default;
    explicit KeySecret(const KeyBytes& bytes) : m_bytes(bytes) {}
    KeySecret(const KeySecret& other) = default;
    KeySecret& operator=(const KeySecret& other) = default;
    ~KeySecret();

    [[nodiscard]] const KeyBytes& bytes() const { return m_bytes; }

private:
    KeyBytes m_bytes{};
};

// The three numbers that drive the word cipher, derived from the 8 key bytes.
struct KeyMaterial {
    std::uint32_t keySeed = 0;
    std::uint16_t keyAdd = 0;
    std::uint16_t keySub = 0;

    // Usable only when all three are non-zero.
    [[nodiscard]] bool usable() const { return keySeed != 0 && keyAdd != 0 && keySub != 0; }
    bool operator==(const KeyMaterial&) const = default;
};

// The first 8 bytes of an 8-bit key text, zero-filled to 8.
[[nodiscard]] KeyBytes KeyBytesOf(std::string_view keyText);

// Computes the key material of 8 key bytes into material, and returns whether it is usable. The
// values are written either way, as the key dialog keeps them.
bool DeriveKeyMaterial(const KeyBytes& key, KeyMaterial& material);

// Why a key entry was refused; each refusal has the key dialog's message.
enum class KeyRefusal {
    TooLong,    // more than 8 bytes
    Empty,      // an entry is empty
    Mismatch,   // the two entries differ in their first 8 bytes
    NotUsable,  // the key material has a zero value
    // A character the key's code page does not have (an emoji, say), or text that is not UTF-8:
    // converting it would silently give "?", so that different keys would open the same files.
    NotInCodePage,
};

[[nodiscard]] std::string_view KeyRefusalText(KeyRefusal refusal);

// The length rule applied while a key is typed: more than 8 bytes is too long.
[[nodiscard]] bool KeyTooLong(std::string_view keyText);

// The key dialog's check of its two entries (8-bit text in the key code page), in the dialog's
// order: both present, equal in their first 8 bytes, usable. On success, the key material.
struct KeyCheck {
    std::optional<KeyMaterial> material;
    std::optional<KeyRefusal> refusal;
    KeySecret secret{};  // the key's bytes, with the material
};
[[nodiscard]] KeyCheck CheckKeyEntries(std::string_view first, std::string_view second);

// Keeps the key material where it lies out of swap (mlock, where the system allows; a refusal is
// no error) for as long as the guard lives, and wipes it when the guard goes.
class KeyMaterialGuard {
public:
    explicit KeyMaterialGuard(KeyMaterial& material);
    ~KeyMaterialGuard();
    KeyMaterialGuard(const KeyMaterialGuard&) = delete;
    KeyMaterialGuard& operator=(const KeyMaterialGuard&) = delete;
    [[nodiscard]] bool locked() const { return m_locked; }

private:
    KeyMaterial& m_material;
    bool m_locked = false;
};

}  // namespace quillet

namespace quillet {

// The front ends' entry point for typed or read key text (UTF-8), as the key dialog checks it on
// OK: each entry is converted to the key's code page, a character it lacks refuses the key (no
// silent "?"), and then the rules of CheckKeyEntries apply. The converted bytes are wiped before
// the call returns.
[[nodiscard]] KeyCheck CheckKeyTexts(std::string_view firstUtf8, std::string_view secondUtf8);

// The length rule for UTF-8 text while it is typed: more than 8 bytes once converted to the key's
// code page (a character the code page lacks counts as the one byte it would have become).
[[nodiscard]] bool KeyTextTooLong(std::string_view utf8);

// Overwrites key text so that it does not linger in freed memory, then empties it.
void WipeKeyText(std::string& text);

}  // namespace quillet
