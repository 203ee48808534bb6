#include "catalogue/TextFile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace vantor {

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

bool startsWith(const QByteArray& bytes, const char* mark, qsizetype length)
{
    return bytes.size() >= length && std::equal(mark, mark + length, bytes.constData());
}

// The length of the UTF-8 marks at the start: tools that add a mark to a text that has one write two, and every
// reader drops them alike (a mark left in the text would make the index unreadable as JSON).
qsizetype utf8MarksLength(QByteArrayView bytes)
{
    qsizetype length = 0;
    while (bytes.sliced(length).startsWith("\xEF\xBB\xBF"))
        length += 3;
    return length;
}

// Reads the whole file; false when it cannot be opened.
bool readAll(const QString& path, QByteArray* bytes, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    return true;
}

} // namespace

QString GetTextType(const QString& path)
{
    QByteArray bytes;
    if (!readAll(path, &bytes, nullptr))
        return QStringLiteral("tfANSI");
    if (startsWith(bytes, "\xFF\xFE", 2))
        return QStringLiteral("tfUnicode");
    if (startsWith(bytes, "\xFE\xFF", 2))
        return QStringLiteral("tfUnicodeBigEndian");
    if (startsWith(bytes, "\xEF\xBB\xBF", 3))
        return QStringLiteral("tfUtf8");
    return LooksLikeUtf8(bytes) ? QStringLiteral("tfUtf8-nobom") : QStringLiteral("tfANSI");
}

bool LooksLikeUtf8(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        // Indexes are mostly ASCII: skip it eight bytes at a time.
        while (i + 8 <= size) {
            quint64 word;
            std::memcpy(&word, data + i, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i == size)
            break;
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The allowed range of the second byte excludes overlong forms, surrogates and code points past U+10FFFF.
        int trail = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        ++i;
        for (int k = 0; k < trail; ++k, ++i) {
            if (i == size)
                return true; // cut off by the end of the buffer
            const unsigned char byte = data[i];
            if (k == 0 ? (byte < low || byte > high) : !isContinuation(byte))
                return false;
        }
    }
    return true;
}

QString decodeText(const QByteArray& bytes)
{
    if (startsWith(bytes, "\xFF\xFE", 2))
        return QStringDecoder(QStringConverter::Utf16LE).decode(QByteArrayView(bytes).sliced(2));
    if (startsWith(bytes, "\xFE\xFF", 2))
        return QStringDecoder(QStringConverter::Utf16BE).decode(QByteArrayView(bytes).sliced(2));
    if (const qsizetype marks = utf8MarksLength(bytes))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(marks));
    if (LooksLikeUtf8(bytes))
        return QString::fromUtf8(bytes);
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(bytes);
#else
    // The editor's Chinese settings and files written by Chinese tools: GB18030 is the superset of GBK and GB2312.
    QStringDecoder legacy("GB18030");
    if (legacy.isValid())
        return legacy.decode(bytes);
    return QString::fromLocal8Bit(bytes);
#endif
}

namespace {
QByteArray readOrThrow(const QString& path)
{
    QByteArray bytes;
    QString reason;
    if (!readAll(path, &bytes, &reason))
        throw TextFileOpenError(
            QStringLiteral("cannot open \"%1\": %2").arg(QDir::toNativeSeparators(path), reason).toStdString());
    return bytes;
}
} // namespace

QString ReadTextFile(const QString& path)
{
    return decodeText(readOrThrow(path));
}

QByteArray ReadTextFileUtf8(const QString& path)
{
    QByteArray bytes = readOrThrow(path);
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (!utf16) {
        const QByteArrayView body = QByteArrayView(bytes).sliced(utf8MarksLength(bytes));
        if (body.isValidUtf8())
            return body.size() == bytes.size() ? bytes : body.toByteArray();
    }
    return decodeText(bytes).toUtf8();
}

} // namespace vantor
