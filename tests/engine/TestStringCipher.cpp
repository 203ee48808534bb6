// The DES block cipher against published known answers, and the string cipher built on it: key text, blocks and
// padding, hexadecimal digits, and what deciphering accepts.
#include "support/Des.h"
#include "support/StringCipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

using vantor::DecipherText;
using vantor::Des;
using vantor::EncipherText;

namespace {

std::uint64_t fromHex(std::string_view digits)
{
    return std::stoull(std::string(digits), nullptr, 16);
}

std::string toHex(std::uint64_t block)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = 60; shift >= 0; shift -= 4)
        text += kDigits[(block >> shift) & 0xF];
    return text;
}

// Up to eight bytes as a block, first byte most significant, zeros after them.
std::uint64_t block(std::string_view bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value = (value << 8) | (i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0U);
    return value;
}

// A deciphered block as text: its bytes up to the first NUL.
std::string blockText(std::uint64_t value)
{
    std::string text;
    for (int shift = 56; shift >= 0 && ((value >> shift) & 0xFF) != 0; shift -= 8)
        text += static_cast<char>((value >> shift) & 0xFF);
    return text;
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

TEST(Des, KnownAnswers)
{
    struct Row
    {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Row rows[] = {
        // the worked example found in most DES texts
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        // "Now is t" (FIPS 81 example)
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        // NBS validation: variable plaintext, key 0101010101010101 (all key bits zero)
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
        {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
        {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
        {"0101010101010101", "1000000000000000", "4BD388FF6CD81D4F"},
        {"0101010101010101", "0800000000000000", "20B9E767B2FB1456"},
        {"0101010101010101", "0100000000000000", "0D9F279BA5D87260"},
        {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
        // NBS validation: variable key, plaintext zero
        {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
        {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
        {"2001010101010101", "0000000000000000", "7AD16FFB79C45926"},
        {"1001010101010101", "0000000000000000", "D3746294CA6A6CF3"},
        {"0201010101010101", "0000000000000000", "4615AA1D33E72F10"},
        {"0180010101010101", "0000000000000000", "2055123350C00858"},
        {"0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
        // NBS validation: the substitution-table set, which reaches every S-box entry that matters
        {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
        {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
        {"3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
        {"04B915BA43FEB5B6", "42FD443059577FA2", "AF37FB421F8C4095"},
        {"0113B970FD34F2CE", "059B5E0851CF143A", "86A560F10EC6D85B"},
        {"0170F175468FB5E6", "0756D8E0774761D2", "0CD3DA020021DC09"},
        {"43297FAD38E373FE", "762514B829BF486A", "EA676B2CB7DB2B7A"},
        {"07A7137045DA2A16", "3BDD119049372802", "DFD64A815CAF1A0F"},
        {"04689104C2FD3B2F", "26955F6835AF609A", "5C513C9C4886C088"},
        {"37D06BB516CB7546", "164D5E404F275232", "0A2AEEAE3FF4AB77"},
        {"1F08260D1AC2465E", "6B056E18759F5CCA", "EF1BF03E5DFA575A"},
        {"584023641ABA6176", "004BD6EF09176062", "88BF0DB6D70DEE56"},
        {"025816164629B007", "480D39006EE762F2", "A1F9915541020B56"},
        {"49793EBC79B3258F", "437540C8698F3CFA", "6FBF1CAFCFFD0556"},
        {"4FB05E1515AB73A7", "072D43A077075292", "2F22E49BAB7CA1AC"},
        {"49E95D6D4CA229BF", "02FE55778117F12A", "5A6B612CC26CCE4A"},
        {"018310DC409B26D6", "1D9D5C5018F728C2", "5F4C038ED12B2E41"},
        {"1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793"},
        // the same keys with every parity bit flipped: the answers stay
        {"0000000000000000", "8000000000000000", "95F8A5E5DD31D900"},
        {"123556789ABDDEF0", "0123456789ABCDEF", "85E813540F0AB405"},
    };
    for (const Row& row : rows) {
        const Des des(fromHex(row.key));
        EXPECT_EQ(toHex(des.encryptBlock(fromHex(row.plain))), row.cipher) << "key " << row.key;
        EXPECT_EQ(toHex(des.decryptBlock(fromHex(row.cipher))), row.plain) << "key " << row.key;
    }
}

// Byte i of the key text (from 1) goes to slot i mod 8, slot 0 being the first byte of the DES key.
TEST(StringCipher, KeyTextSummedIntoEightSlots)
{
    struct Row
    {
        std::string keyText;
        const char* key;
    };
    const Row rows[] = {
        {"", "0000000000000000"},
        {"a", "0061000000000000"},
        {"abcdefgh", "6861626364656667"},
        {"abcdefghi", "68CA626364656667"},             // the ninth byte adds to the first in slot 1
        {std::string(17, '\xFF'), "FEFDFEFEFEFEFEFE"}, // modulo 256, three bytes in slot 1
        {"Vantor配置", "85E3482B226F72E9"},            // twelve UTF-8 bytes
    };
    const std::string plain = "Vantor";
    for (const Row& row : rows)
        EXPECT_EQ(EncipherText(plain, row.keyText), toHex(Des(fromHex(row.key)).encryptBlock(block(plain))))
            << row.key;

    // Key texts that fill the slots alike are the same key; the parity bit of a slot does not count.
    EXPECT_EQ(EncipherText(plain, "abcdefghi"), EncipherText(plain, "\xCA" "bcdefgh"));
    EXPECT_NE(EncipherText(plain, "abcdefghi"), EncipherText(plain, "abcdefgh"));
    EXPECT_EQ(EncipherText(plain, "a"), EncipherText(plain, "`"));
    EXPECT_NE(EncipherText(plain, "a"), EncipherText(plain, "b"));
}

// Cipher texts worked out with another DES implementation and the key rule applied by hand.
TEST(StringCipher, ReferenceValues)
{
    struct Row
    {
        std::string plain, keyText, cipher;
    };
    const Row rows[] = {
        {"", "", "8CA64DE9C1B123A7"},
        {"Vantor", "abcdefghi", "CBB3CF8307763BB2"},
        {"草稿备份", "Vantor配置", "03F04A269A60DB6E14345220A3933A4A"},
        {"https://example.org/help", "vantorky", "D1698B7770BD26CAB1A035DEA3CA35C204108E7387BCAAE7"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EncipherText(row.plain, row.keyText), row.cipher) << row.plain;
        EXPECT_EQ(DecipherText(row.cipher, row.keyText), row.plain) << row.cipher;
    }
}

// Eight-byte pieces from the start, the last one zero-filled; at least one block; two upper-case digits a byte.
TEST(StringCipher, BlocksAndDigits)
{
    const std::string key = "vantorky";
    const Des des(fromHex("7976616E746F726B"));
    const std::string source = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    for (const std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 40}) {
        const std::string cipher = EncipherText(source.substr(0, length), key);
        EXPECT_EQ(cipher.size(), 16 * std::max<std::size_t>(1, (length + 7) / 8)) << length;
        EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos) << cipher;
    }
    EXPECT_EQ(EncipherText("", key), toHex(des.encryptBlock(0)));
    // nine bytes: the ninth alone in a second block
    const std::string nine = "草稿备";
    ASSERT_EQ(nine.size(), 9U);
    EXPECT_EQ(EncipherText(nine, key),
              toHex(des.encryptBlock(block(nine))) + toHex(des.encryptBlock(block(nine.substr(8)))));
}

TEST(StringCipher, RoundTripsInEitherCase)
{
    const std::string source = "剪映草稿 backup 备份与同步 D:\\素材\\片头.mp4 ✓"; // ASCII, 3- and 4-byte UTF-8
    ASSERT_GE(source.size(), 40U);
    for (const std::string_view key :
         {"", "k", "abcdefghi", "Vantor配置", "a key text that is much longer than eight"}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            const std::string plain = source.substr(0, length);
            const std::string cipher = EncipherText(plain, key);
            EXPECT_EQ(DecipherText(cipher, key), plain) << '"' << key << "\" " << length;
            EXPECT_EQ(DecipherText(lowerCase(cipher), key), plain) << '"' << key << "\" " << length;
        }
    }
}

TEST(StringCipher, MalformedCipherTextGivesEmpty)
{
    const std::string key = "vantorky";
    const std::string good = EncipherText("configuration", key);
    ASSERT_EQ(DecipherText(good, key), "configuration");
    for (const std::string& cipher : {std::string(), std::string("G"), "G" + good, good + "G", good + "0G",
                                      good.substr(0, 16) + "zz" + good.substr(16), " " + good, "+1" + good.substr(2),
                                      "-1" + good.substr(2), "0x" + good, good.substr(0, 16) + " " + good.substr(16)})
        EXPECT_EQ(DecipherText(cipher, key), "") << '"' << cipher << '"';
}

// A single digit left at the end is a byte of its own (0..15); a short last block is zero-filled; the text ends at
// the first NUL.
TEST(StringCipher, ShortAndOddCipherTexts)
{
    const std::string key = "abcdefghi";
    const Des des(fromHex("68CA626364656667"));
    const std::string lone = blockText(des.decryptBlock(0x0700000000000000));
    ASSERT_FALSE(lone.empty()); // otherwise the cases below would prove little

    const std::string eight = EncipherText("abcdefgh", key);
    EXPECT_EQ(DecipherText(eight + "7", key), "abcdefgh" + lone);
    EXPECT_EQ(DecipherText("7", key), lone);
    EXPECT_EQ(DecipherText("07", key), lone);
    EXPECT_EQ(DecipherText("70", key), blockText(des.decryptBlock(0x7000000000000000)));
    EXPECT_EQ(DecipherText("ABC", key), blockText(des.decryptBlock(0xAB0C000000000000)));

    EXPECT_EQ(DecipherText(EncipherText(std::string("ab\0cd", 5), key), key), "ab");
}

TEST(StringCipher, WrongKeyNeverThrows)
{
    const std::string plain = "数据库密码 secret";
    const std::string cipher = EncipherText(plain, "right key");
    const std::string wrongKeys[] = {"", "wrong key", "right kez", std::string(300, '\x80')};
    for (const std::string& key : wrongKeys) {
        std::string result;
        EXPECT_NO_THROW(result = DecipherText(cipher, key)) << key;
        EXPECT_NE(result, plain) << key;
    }
    EXPECT_NO_THROW(DecipherText(std::string(4001, 'F'), "k"));
}
