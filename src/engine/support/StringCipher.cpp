#include "support/StringCipher.h"

#include "support/Des.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vantor {

namespace {

constexpr std::size_t kBlockSize = 8;

// The key text summed into eight byte slots; slot 0 is the most significant byte of the DES key. Counting from 1
// means the first byte lands in slot 1 and only the eighth in slot 0.
std::uint64_t cipherKey(std::string_view keyText)
{
    std::array<std::uint8_t, kBlockSize> slots{};
    for (std::size_t i = 0; i < keyText.size(); ++i) {
        std::uint8_t& slot = slots[(i + 1) % kBlockSize];
        slot = static_cast<std::uint8_t>(slot + static_cast<std::uint8_t>(keyText[i]));
    }
    std::uint64_t key = 0;
    for (const std::uint8_t slot : slots)
        key = (key << 8) | slot;
    return key;
}

// Up to eight bytes as a block, the missing ones zero.
std::uint64_t loadBlock(std::string_view bytes)
{
    std::uint64_t block = 0;
    for (std::size_t i = 0; i < kBlockSize; ++i)
        block = (block << 8) | (i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0U);
    return block;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string EncipherText(std::string_view plain, std::string_view keyText)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const Des des(cipherKey(keyText));
    // Always at least one block: an empty text still gives sixteen digits.
    const std::size_t blocks = std::max<std::size_t>(1, (plain.size() + kBlockSize - 1) / kBlockSize);
    std::string cipher;
    cipher.reserve(blocks * kBlockSize * 2);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::uint64_t block = des.encryptBlock(loadBlock(plain.substr(std::min(plain.size(), b * kBlockSize))));
        for (int shift = 60; shift >= 0; shift -= 4)
            cipher += kDigits[(block >> shift) & 0xF];
    }
    return cipher;
}

std::string DecipherText(std::string_view cipher, std::string_view keyText)
{
    try {
        // Pairs of digits; a lone digit at the end is a byte of its own (0..15).
        std::string bytes;
        bytes.reserve(cipher.size() / 2 + kBlockSize);
        for (std::size_t i = 0; i < cipher.size(); i += 2) {
            int value = 0;
            for (const char c : cipher.substr(i, 2)) {
                const int digit = hexValue(c);
                if (digit < 0)
                    return {};
                value = value * 16 + digit;
            }
            bytes += static_cast<char>(value);
        }
        if (bytes.empty())
            return {};

        const Des des(cipherKey(keyText));
        std::string plain;
        plain.reserve(bytes.size() + kBlockSize);
        for (std::size_t start = 0; start < bytes.size(); start += kBlockSize) {
            const std::uint64_t block = des.decryptBlock(loadBlock(std::string_view(bytes).substr(start)));
            for (int shift = 56; shift >= 0; shift -= 8)
                plain += static_cast<char>((block >> shift) & 0xFF);
        }
        // The zero padding of the last block ends the text, and so does any NUL before it.
        plain.resize(std::min(plain.size(), plain.find('\0')));
        return plain;
    } catch (...) {
        // Only an allocation can fail here; the promise is an empty text, not an exception.
        return {};
    }
}

} // namespace vantor
