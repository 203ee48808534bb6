#pragma once

#include <string>
#include <string_view>

namespace vantor {

// Keeps configuration texts out of plain sight: a text is stored as upper-case hexadecimal DES cipher text (ECB,
// zero padding) under a key derived from a key text, and deciphered when it is needed. Texts are bytes (UTF-8 in
// this program); a NUL byte cannot be carried.
//
// The cipher key: eight zero bytes; byte i (counting from 1) of the key text is added, modulo 256, to byte
// i mod 8, so the first byte of the key text lands in byte 1 and the eighth in byte 0, the DES key's first byte
// (its lowest bit, a parity bit, does not count). An empty plain text gives one block of eight zero bytes.
std::string EncipherText(std::string_view plain, std::string_view keyText);

// The plain text of `cipher` (hexadecimal digits in either case; a single digit left at the end is read alone),
// cut at its first NUL byte. Empty when the cipher text is empty or not hexadecimal. Never throws.
std::string DecipherText(std::string_view cipher, std::string_view keyText);

} // namespace vantor
