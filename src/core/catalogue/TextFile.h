#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace vantor {

// Raised by ReadTextFile when the file cannot be opened: "cannot open <path>: <reason>".
class TextFileOpenError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The encoding of a text file: "tfUnicode" (FF FE), "tfUnicodeBigEndian" (FE FF), "tfUtf8" (EF BB BF),
// "tfUtf8-nobom" (valid UTF-8 without a mark, pure ASCII included) or "tfANSI". A file that cannot be opened
// gives "tfANSI".
QString GetTextType(const QString& path);

// True when the bytes are valid UTF-8, 4-byte sequences included. A sequence cut off by the end of the buffer
// counts as valid.
bool LooksLikeUtf8(const QByteArray& bytes);

// Decodes bytes by their mark or content: UTF-8 (with or without mark; a repeated mark is dropped too), UTF-16 in
// either byte order, else the system code page on Windows and GB18030 elsewhere. Never goes through an 8-bit code
// page for UTF text.
QString decodeText(const QByteArray& bytes);

// The whole file as text, whatever its encoding among those above. Throws TextFileOpenError when the file cannot
// be opened; a failure after that gives an empty text.
QString ReadTextFile(const QString& path);

// The same content as UTF-8 bytes, for parsers that take bytes: UTF-8 files pass through undecoded (a mark is
// dropped), other encodings are decoded and encoded again. Throws TextFileOpenError like ReadTextFile.
QByteArray ReadTextFileUtf8(const QString& path);

} // namespace vantor
