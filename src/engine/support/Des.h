#pragma once

// The DES block cipher (FIPS 46-3), for the string cipher and its tests; nothing else should need it.
//
// A block and a key are 64-bit numbers whose most significant bit is bit 1 of the standard, so the bytes of a block
// read in order, first byte most significant, give its number. The parity bits of the key (bits 8, 16, ..., 64) are
// ignored, as the standard's key schedule ignores them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantor::des_tables {

// The tables name bits counting from 1 at the most significant end, as the standard prints them.
inline constexpr std::array<std::uint8_t, 64> kInitialPermutation{
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, //
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8, //
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3, //
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

inline constexpr std::array<std::uint8_t, 64> kFinalPermutation{
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31, //
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29, //
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27, //
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25,
};

// E: the 32-bit half widened to 48 bits.
inline constexpr std::array<std::uint8_t, 48> kExpansion{
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, //
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21, //
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1,
};

// P: applied to the 32 bits that leave the S-boxes.
inline constexpr std::array<std::uint8_t, 32> kRoundPermutation{
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10, //
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

// PC-1: the 56 key bits that count (no parity bits), C above D.
inline constexpr std::array<std::uint8_t, 56> kKeyChoice1{
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, //
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36, //
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22, //
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

// PC-2: the 48 bits of a round key, taken from C and D after their shifts.
inline constexpr std::array<std::uint8_t, 48> kKeyChoice2{
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, //
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,  //
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, //
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

// Left shifts of C and D before each of the sixteen rounds (28 in all: C and D come round to where they began).
inline constexpr std::array<std::uint8_t, 16> kKeyShifts{1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1..S8, each as its four rows of sixteen.
inline constexpr std::uint8_t kSBoxes[8][64]{
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7, //
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8, //
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0, //
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, //
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,  //
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15, //
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8, //
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1, //
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7, //
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15, //
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,  //
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,  //
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  //
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,  //
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14, //
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, //
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  //
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,  //
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1, //
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6, //
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2, //
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7, //
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2, //
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8, //
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// The `table.size()` bits of the result, most significant first, are the bits of the `width`-bit `value` that the
// table names.
template <std::size_t N>
constexpr std::uint64_t permute(std::uint64_t value, int width, const std::array<std::uint8_t, N>& table)
{
    std::uint64_t result = 0;
    for (const std::uint8_t bit : table)
        result = (result << 1) | ((value >> (width - bit)) & 1U);
    return result;
}

} // namespace vantor::des_tables

namespace vantor {

// One DES key with its sixteen round keys, made when the object is made.
class Des
{
public:
    explicit constexpr Des(std::uint64_t key)
    {
        using namespace des_tables;
        constexpr std::uint64_t kHalf = (std::uint64_t{1} << 28) - 1;
        const std::uint64_t chosen = permute(key, 64, kKeyChoice1);
        std::uint64_t c = chosen >> 28;
        std::uint64_t d = chosen & kHalf;
        for (std::size_t round = 0; round < m_roundKeys.size(); ++round) {
            const int shift = kKeyShifts[round];
            c = ((c << shift) | (c >> (28 - shift))) & kHalf;
            d = ((d << shift) | (d >> (28 - shift))) & kHalf;
            m_roundKeys[round] = permute((c << 28) | d, 56, kKeyChoice2);
        }
    }

    constexpr std::uint64_t encryptBlock(std::uint64_t block) const { return run(block, false); }
    constexpr std::uint64_t decryptBlock(std::uint64_t block) const { return run(block, true); }

private:
    // f(R, K): R widened, mixed with the round key, through the S-boxes, permuted.
    static constexpr std::uint32_t mix(std::uint32_t half, std::uint64_t roundKey)
    {
        using namespace des_tables;
        const std::uint64_t mixed = permute(half, 32, kExpansion) ^ roundKey;
        std::uint64_t substituted = 0;
        for (int box = 0; box < 8; ++box) {
            const auto six = static_cast<unsigned>((mixed >> (42 - 6 * box)) & 0x3F);
            // The outer two bits choose the row, the inner four the column.
            const unsigned row = ((six >> 4) & 2U) | (six & 1U);
            const unsigned column = (six >> 1) & 0xF;
            substituted = (substituted << 4) | kSBoxes[box][row * 16 + column];
        }
        return static_cast<std::uint32_t>(permute(substituted, 32, kRoundPermutation));
    }

    // Deciphering is enciphering with the round keys in reverse order.
    constexpr std::uint64_t run(std::uint64_t block, bool decrypt) const
    {
        using namespace des_tables;
        const std::uint64_t permuted = permute(block, 64, kInitialPermutation);
        auto left = static_cast<std::uint32_t>(permuted >> 32);
        auto right = static_cast<std::uint32_t>(permuted);
        for (std::size_t round = 0; round < m_roundKeys.size(); ++round) {
            const std::uint64_t roundKey = m_roundKeys[decrypt ? m_roundKeys.size() - 1 - round : round];
            const std::uint32_t next = left ^ mix(right, roundKey);
            left = right;
            right = next;
        }
        // The halves leave the last round swapped: R16 L16.
        return permute((std::uint64_t{right} << 32) | left, 64, kFinalPermutation);
    }

    std::array<std::uint64_t, 16> m_roundKeys{};
};

} // namespace vantor
