// Cipher texts from the configuration: "<key text>\n<cipher text>", or a cipher text alone under the default key.
// Deciphering never throws, and what is enciphered deciphers again.
#include "support/StringCipher.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using vantor::DecipherText;
using vantor::EncipherText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view key = newline == std::string_view::npos ? std::string_view("vantorky")
                                                                   : input.substr(0, newline);
    const std::string_view cipher = newline == std::string_view::npos ? input : input.substr(newline + 1);

    const std::string plain = DecipherText(cipher, key);
    if (plain.find('\0') != std::string::npos) {
        std::fprintf(stderr, "fuzz: a deciphered text holds a NUL byte\n");
        std::abort();
    }
    // The input as plain text (up to its first NUL, which a text cannot carry) makes the round trip.
    const std::string_view text = cipher.substr(0, cipher.find('\0'));
    const std::string again = EncipherText(text, key);
    if (DecipherText(again, key) != text) {
        std::fprintf(stderr, "fuzz: an enciphered text did not decipher to itself\n");
        std::abort();
    }
    return 0;
}
