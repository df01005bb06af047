#include "core/key/key_material.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

KeyMaterial Derive(const std::string& key) {
    KeyMaterial material;
    DeriveKeyMaterial(KeyBytesOf(key), material);
    return material;
}

TEST(KeyMaterial, ShortKeysGiveFixedKeyWordsAndTheirBytesAsSeed) {
    const std::string keys[] = {"a", "ab", "abc", "abcd"};
    for (const std::string& key : keys) {
        const KeyMaterial m = Derive(key);
        std::uint32_t expectedSeed = 0;
        for (std::size_t i = 0; i < key.size(); ++i) {
            expectedSeed |= static_cast<std::uint32_t>(static_cast<unsigned char>(key[i])) << (8 * i);
        }
        EXPECT_EQ(m.keySeed, expectedSeed) << key;
        EXPECT_EQ(m.keyAdd, 1805) << key;
        EXPECT_EQ(m.keySub, 280) << key;
    }
}

TEST(KeyMaterial, KeyWordsWrapAtSixteenBits) {
    // W1 = 0xFFFF: (65535 + 19) * 95 mod 65536 = 18 * 95 = 1710; W2 = 0xFFFF: (65535 + 10) * 28 mod 65536 = 252.
    const KeyMaterial m = Derive("abcd\xFF\xFF\xFF\xFF");
    EXPECT_EQ(m.keyAdd, 1710);
    EXPECT_EQ(m.keySub, 252);
}

TEST(KeyMaterial, RefusesExactlyTheKeysWithAZeroValue) {
    struct Case {
        std::string key;
        bool usable;
    };
    const Case cases[] = {
        {"abcd\xED\xFF", false},        // W1 = 65517 makes keyAdd 0
        {"abcdxy\xF6\x3F", false},      // W2 = 16374
        {"abcdxy\xF6\x7F", false},      // W2 = 32758
        {"abcdxy\xF6\xBF", false},      // W2 = 49142
        {"abcdxy\xF6\xFF", false},      // W2 = 65526
        {"abcdxy\xF7\x3F", true},       // W2 = 16375
        {"abcd\xEE\xFF", true},         // W1 = 65518
        {std::string(8, '\0'), false},  // a zero seed
        {"12345678", true},
    };
    for (const Case& c : cases) {
        KeyMaterial material;
        EXPECT_EQ(DeriveKeyMaterial(KeyBytesOf(c.key), material), c.usable) << testing::PrintToString(c.key);
    }
}

TEST(KeyMaterial, OnlyTheFirstEightBytesCount) {
    EXPECT_EQ(Derive("12345678"), Derive("123456789abc"));
    // Four two-byte characters fill the key exactly.
    EXPECT_FALSE(KeyTooLong("\xD6\xD0\xCE\xC4\xC3\xDC\xC2\xEB"));
    EXPECT_TRUE(
        KeyTooLong("\xD6\xD0\xCE\xC4\xC3\xDC\xC2\xEB"
                   "a"));
}

TEST(KeyEntries, FollowTheKeyDialogRulesInOrder) {
    struct Case {
        std::string first;
        std::string second;
        std::optional<KeyRefusal> refusal;
    };
    const Case cases[] = {
        {"", "", KeyRefusal::Empty},
        {"secret", "", KeyRefusal::Empty},
        {"", "secret", KeyRefusal::Empty},
        {"secret", "secreT", KeyRefusal::Mismatch},
        {"abcd\xED\xFF", "abcd\xED\xFF", KeyRefusal::NotUsable},
        // The entries are compared before the key is judged: an unusable first entry that differs
        // from the second gives the mismatch message.
        {"abcd\xED\xFF", "secret", KeyRefusal::Mismatch},
        {"abcd\xED\xFF", "abcd\xED\xFE", KeyRefusal::Mismatch},
        // An embedded zero byte ends an entry, as in the dialog's zero-terminated strings.
        {std::string("sec\0ret", 7), "sec", std::nullopt},
        {std::string("sec\0ret", 7), std::string("sec\0xyz", 7), std::nullopt},
        {std::string("\0secret", 7), "secret", KeyRefusal::Empty},
        {"12345678", "12345678xyz", std::nullopt},  // equal in their first eight bytes
        {"secret", "secret", std::nullopt},
    };
    for (const Case& c : cases) {
        const KeyCheck check = CheckKeyEntries(c.first, c.second);
        EXPECT_EQ(check.refusal, c.refusal) << c.first << " / " << c.second;
        EXPECT_EQ(check.material.has_value(), !c.refusal.has_value());
    }
}

// Typed text goes through the key's code page; a character it lacks is refused instead of becoming
// "?", so that "😀", "😁" and "?" are no longer one and the same key.
TEST(KeyTexts, ConvertThenFollowTheDialogRules) {
    struct Case {
        std::string first;
        std::string second;
        std::optional<KeyRefusal> refusal;
    };
    const Case cases[] = {
        {"密钥12", "密钥12", std::nullopt},
        {"key?", "key?", std::nullopt},  // a typed "?" still opens files made with a lost character
        {"key\xF0\x9F\x98\x80", "key\xF0\x9F\x98\x80", KeyRefusal::NotInCodePage},
        {"key?", "key\xF0\x9F\x98\x81", KeyRefusal::NotInCodePage},
        {"\xF0\x9D\x84\x9E", "", KeyRefusal::NotInCodePage},
        {"key\xFF", "key\xFF", KeyRefusal::NotInCodePage},  // not UTF-8
        {"", "", KeyRefusal::Empty},
        {"密钥", "密码", KeyRefusal::Mismatch},
    };
    for (const Case& c : cases) {
        const KeyCheck check = CheckKeyTexts(c.first, c.second);
        EXPECT_EQ(check.refusal, c.refusal) << c.first << " / " << c.second;
        EXPECT_EQ(check.material.has_value(), !c.refusal.has_value());
    }
    // The material is the one the code-page bytes give.
    EXPECT_EQ(CheckKeyTexts("密钥12", "密钥12").material, CheckKeyEntries("\xC3\xDC\xD4\xBF"
                                                                          "12",
                                                                          "\xC3\xDC\xD4\xBF"
                                                                          "12")
                                                              .material);
}

TEST(KeyTexts, LengthWhileTypingCountsCodePageBytes) {
    EXPECT_FALSE(KeyTextTooLong("中文密钥"));  // 8 bytes
    EXPECT_TRUE(KeyTextTooLong("中文密钥a"));
    EXPECT_FALSE(KeyTextTooLong("1234567\xF0\x9F\x98\x80"));  // the emoji would be one "?"
    EXPECT_TRUE(KeyTextTooLong("123456789"));
}

TEST(KeyEntries, RefusalsCarryTheDialogMessages) {
    EXPECT_EQ(KeyRefusalText(KeyRefusal::TooLong), "加密密钥超出8字节！");
    EXPECT_EQ(KeyRefusalText(KeyRefusal::Empty), "请正确输入加密密钥！");
    EXPECT_EQ(KeyRefusalText(KeyRefusal::Mismatch), "前后密码不一致！");
    EXPECT_EQ(KeyRefusalText(KeyRefusal::NotUsable), "非法密钥！");
    EXPECT_NE(KeyRefusalText(KeyRefusal::NotInCodePage).find("“?”"), std::string_view::npos);
}

}  // namespace
}  // namespace quillet
