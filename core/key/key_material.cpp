/*
 * Turns the key a user types into the bytes and derived values a run uses. Both entries are
 * converted to the key's code page, cut to kKeyLength bytes at their first zero byte, checked as
 * non-empty and equal, and then padded with zeros. The first eight bytes give a 32-bit seed and
 * two 16-bit words. Every copy of the key text or bytes made here is wiped before it is dropped,
 * and KeyMaterialGuard locks the derived values in memory and wipes them when it goes.
 */
#include "core/key/key_material.h"

#include <sodium.h>

#include <algorithm>

#include "core/platform/platform.h"

namespace quillet {

// Copies at most kKeyLength bytes; any bytes past the text's end stay zero.
KeyBytes KeyBytesOf(std::string_view keyText) {
    KeyBytes bytes{};
    const std::size_t used = std::min(keyText.size(), kKeyLength);
    std::copy_n(keyText.begin(), used, bytes.begin());
    return bytes;
}

bool DeriveKeyMaterial(const KeyBytes& key, KeyMaterial& material) {
    // Bytes 0 to 3 are read little-endian, so "abcdefgh" gives the seed 0x64636261.
    material.keySeed = static_cast<std::uint32_t>(key[0]) | static_cast<std::uint32_t>(key[1]) << 8 |
                       static_cast<std::uint32_t>(key[2]) << 16 | static_cast<std::uint32_t>(key[3]) << 24;
    const auto w1 = static_cast<std::uint16_t>(key[4] | key[5] << 8);
    const auto w2 = static_cast<std::uint16_t>(key[6] | key[7] << 8);
    // For "abcdefgh", w1 is 0x6665 (26213), and (26213 + 19) * 95 = 2492040 is cut to 16 bits,
    // giving keyAdd 1672.
    material.keyAdd = static_cast<std::uint16_t>((w1 + 19u) * 95u);
    material.keySub = static_cast<std::uint16_t>((w2 + 10u) * 28u);
    // The result is whatever usable() reports for the values just stored.
    return material.usable();
}

std::string_view KeyRefusalText(KeyRefusal refusal) {
    switch (refusal) {
        case KeyRefusal::TooLong:
            return "加密密钥超出8字节！";
        case KeyRefusal::Empty:
            return "请正确输入加密密钥！";
        case KeyRefusal::Mismatch:
            return "前后密码不一致！";
        case KeyRefusal::NotUsable:
            return "非法密钥！";
        case KeyRefusal::NotInCodePage:
            return "密码含有无法使用的字符（GBK以外的字符）！如旧文件需要，可输入“?”代替该字符。";
    }
    // Any value the switch does not name gets the same text as NotUsable.
    return "非法密钥！";
}

// This counts bytes rather than characters.
bool KeyTooLong(std::string_view keyText) {
    return keyText.size() > kKeyLength;
}

namespace {

// The dialog reads each entry as at most 8 bytes and compares them as zero-terminated strings, so
// an embedded zero byte ends the entry.
std::string_view FirstEightAsCString(std::string_view text) {
    text = text.substr(0, kKeyLength);
    // "ab\0cd" becomes "ab", and an entry starting with a zero byte becomes empty.
    return text.substr(0, text.find('\0'));
}

}  // namespace

KeyCheck CheckKeyEntries(std::string_view first, std::string_view second) {
    const std::string_view a = FirstEightAsCString(first);
    const std::string_view b = FirstEightAsCString(second);
    if (a.empty() || b.empty()) {
        return {std::nullopt, KeyRefusal::Empty};
    }
    if (a != b) {
        return {std::nullopt, KeyRefusal::Mismatch};
    }
    KeyMaterial material;
    KeyBytes bytes = KeyBytesOf(a);
    const bool usable = DeriveKeyMaterial(bytes, material);
    // The strong kind needs the bytes themselves; this copy wipes itself, the working one is wiped
    // at once.
    const KeySecret secret(bytes);
    platform::WipeMemory(bytes.data(), bytes.size());
    // The refusal comes only after the working bytes have been wiped, so they are cleared on both
    // paths.
    if (!usable) {
        return {std::nullopt, KeyRefusal::NotUsable};
    }
    return {material, std::nullopt, secret};
}

KeySecret::~KeySecret() {
    sodium_memzero(m_bytes.data(), m_bytes.size());
}

void WipeKeyText(std::string& text) {
    // explicit_bzero underneath: the compiler cannot drop the stores as dead.
    platform::WipeMemory(text.data(), text.size());
    text.clear();
}

namespace {

// One entry in the key's code page, wiped however the check ends.
class KeyEntry {
public:
    explicit KeyEntry(std::string_view utf8) : m_text(platform::ToKeyCodePageStrict(utf8)) {}
    // The converted bytes are wiped even when the check returns early.
    ~KeyEntry() { WipeKeyText(m_text.bytes); }
    KeyEntry(const KeyEntry&) = delete;
    KeyEntry& operator=(const KeyEntry&) = delete;

    [[nodiscard]] bool convertible() const { return m_text.problem == platform::KeyTextProblem::None; }
    [[nodiscard]] std::string_view bytes() const { return m_text.bytes; }

private:
    platform::KeyCodePageText m_text;
};

}  // namespace

KeyCheck CheckKeyTexts(std::string_view firstUtf8, std::string_view secondUtf8) {
    const KeyEntry first(firstUtf8);
    const KeyEntry second(secondUtf8);
    // Both entries are converted before either is checked; if either fails, the result is
    // NotInCodePage, and their destructors wipe both.
    if (!first.convertible() || !second.convertible()) {
        return {std::nullopt, KeyRefusal::NotInCodePage};
    }
    return CheckKeyEntries(first.bytes(), second.bytes());
}

bool KeyTextTooLong(std::string_view utf8) {
    // The length is measured on the converted bytes, so a character that converts to two bytes
    // counts twice.
    std::string converted = platform::ToKeyCodePage(utf8);
    const bool tooLong = KeyTooLong(converted);
    WipeKeyText(converted);
    return tooLong;
}

KeyMaterialGuard::KeyMaterialGuard(KeyMaterial& material) : m_material(material) {
    // m_locked records whether locking succeeded, and the destructor unlocks only in that case.
    m_locked = platform::LockInMemory(&m_material, sizeof m_material);
}

KeyMaterialGuard::~KeyMaterialGuard() {
    // The material is wiped whether or not the lock succeeded, and before it is unlocked.
    platform::WipeMemory(&m_material, sizeof m_material);
    if (m_locked) {
        platform::UnlockInMemory(&m_material, sizeof m_material);
    }
}

}  // namespace quillet
