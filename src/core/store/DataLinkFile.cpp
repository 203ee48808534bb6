/*
 * Reads and writes the one connection string kept in a data link file. Reading takes the whole
 * file, picks an encoding from its first bytes and returns the first line that counts, trimmed;
 * writing produces a single fixed layout that read() accepts. Both report failure by returning
 * false, with a reason when the caller passes an error pointer.
 */
#include "store/DataLinkFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringList>

namespace vantor {

namespace {

QString decode(const QByteArray& bytes)
{
    auto decodeAs = [&bytes](QStringConverter::Encoding encoding, qsizetype skip) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        return QString(decoder.decode(QByteArrayView(bytes).sliced(skip)));
    };
    // The skip count drops the mark, which would otherwise risk staying in front of the first line
    // and spoiling the header comparison.
    if (bytes.startsWith("\xFF\xFE"))
        return decodeAs(QStringConverter::Utf16LE, 2);
    if (bytes.startsWith("\xFE\xFF"))
        return decodeAs(QStringConverter::Utf16BE, 2);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeAs(QStringConverter::Utf8, 3);
    // Without a mark: ASCII-range text in UTF-16 LE has a zero in every second byte.
    if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes.at(1) == '\0' && bytes.at(0) != '\0')
        return decodeAs(QStringConverter::Utf16LE, 0);
    return decodeAs(QStringConverter::Utf8, 0);
}

// Writes the low byte first whatever the machine's own byte order: 'A' (U+0041) becomes 41 00. A
// character beyond U+FFFF is already two units in a QString and gives four bytes.
QByteArray utf16LittleEndian(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

bool DataLinkFile::read(const QString& path, QString* connectionString, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("read data link file \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    const QString text = decode(file.readAll());
    // "\r\n" stands first in the pattern so that a Windows line end counts as one break, not two.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))
            || trimmed.compare(QLatin1String("[oledb]"), Qt::CaseInsensitive) == 0)
            continue;
        if (connectionString)
            *connectionString = trimmed;
        return true;
    }
    // Reached when the file is empty or has only blank lines, comments and the header;
    // connectionString is then left untouched.
    if (error)
        *error = QStringLiteral("data link file \"%1\" holds no connection string").arg(path);
    return false;
}

bool DataLinkFile::write(const QString& path, const QString& connectionString, QString* error)
{
    const QString text = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n")
        + connectionString + QStringLiteral("\r\n");
    const QByteArray bytes = QByteArray("\xFF\xFE", 2) + utf16LittleEndian(text);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and commit() puts it in place, so a failed or short
    // write leaves an existing file as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("write data link file \"%1\": %2").arg(path, file.errorString());
    return false;
}

} // namespace vantor
