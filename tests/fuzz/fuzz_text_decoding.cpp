// Text files of any encoding: the type of a file (GetTextType), the UTF-8 check and the decoding, and the two ways
// a file is read (as text, as UTF-8 bytes), which must agree.
#include "FuzzSupport.h"

#include "catalogue/TextFile.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::inputBytes(data, size);
    const QString path = fuzz::writeScratchFile(QStringLiteral("text.txt"), bytes);

    const QString type = GetTextType(path);
    static const QStringList kTypes = {QStringLiteral("tfUnicode"), QStringLiteral("tfUnicodeBigEndian"),
                                       QStringLiteral("tfUtf8"), QStringLiteral("tfUtf8-nobom"),
                                       QStringLiteral("tfANSI")};
    // The type follows the mark, as decodeText does: a file typed UTF-8 is decoded as UTF-8.
    const bool utf8Mark = bytes.startsWith("\xEF\xBB\xBF");
    const QString expectedType = bytes.startsWith("\xFF\xFE")   ? QStringLiteral("tfUnicode")
        : bytes.startsWith("\xFE\xFF")                          ? QStringLiteral("tfUnicodeBigEndian")
        : utf8Mark                                              ? QStringLiteral("tfUtf8")
        : LooksLikeUtf8(bytes)                                  ? QStringLiteral("tfUtf8-nobom")
                                                                : QStringLiteral("tfANSI");
    if (!kTypes.contains(type) || type != expectedType)
        fuzz::broken("a text type that does not follow the mark", type + QStringLiteral(" for ") + expectedType);
    // Valid UTF-8 by Qt's rules is valid by ours (ours also lets a sequence cut by the end pass).
    if (QByteArrayView(bytes).isValidUtf8() && !LooksLikeUtf8(bytes))
        fuzz::broken("valid UTF-8 refused");

    const QString text = decodeText(bytes);
    if (ReadTextFile(path) != text)
        fuzz::broken("ReadTextFile differs from decodeText");
    if (ReadTextFileUtf8(path) != text.toUtf8())
        fuzz::broken("ReadTextFileUtf8 differs from decodeText");
    return 0;
}
