/*
 * Treats an INI file as a list of text lines, so that comments, blank lines and foreign keys
 * survive a change. Lookups load and decode the file, find the first section of the wanted name
 * and test the lines up to the next header. A write loads the same way, edits the list in memory
 * and then replaces the whole file in one commit.
 */
#include "shell/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringList>

namespace vantor {

namespace {

QString decodeIniBytes(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the data count as an error, instead of
    // being kept for a next call. The conversion runs when the result is assigned to the QString,
    // so hasError() must be asked after that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // A byte-order mark left in place would stick to the first line, and a "[section]" there would
    // no longer start with a bracket.
    if (!utf8.hasError())
        return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(bytes);
#else
    // The decoder is invalid where the codec is not available; Latin-1 then takes any byte, so
    // decoding still gives a text.
    QStringDecoder legacy("GB18030");
    return legacy.isValid() ? QString(legacy.decode(bytes)) : QString::fromLatin1(bytes);
#endif
}

// The lines without their breaks. An empty lineBreak means that no file was read, and write() then
// picks the platform's own.
struct Lines
{
    QStringList lines;
    QString lineBreak;
};

// False when the file does not exist or cannot be read.
bool loadLines(const QString& path, Lines& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = decodeIniBytes(file.readAll());
#ifdef Q_OS_WIN
    out.lineBreak = QStringLiteral("\r\n");
#else
    out.lineBreak = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
#endif
    out.lines = text.split(QLatin1Char('\n'));
    for (QString& line : out.lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // A closing break leaves an empty last part: "a=1\n" splits into "a=1" and "". Kept, it would
    // add a blank line on every write.
    if (!out.lines.isEmpty() && out.lines.last().isEmpty())
        out.lines.removeLast();
    return true;
}

// The section name of a "[name]" line, or a null text for any other line.
QString sectionName(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']')))
        return trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
    return QString();
}

// Only the first "=" separates, so "Key = a=b" matches "key" with the value "a=b". `value` is left
// untouched when the line does not match.
bool isKeyLine(const QString& line, const QString& key, QString* value = nullptr)
{
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char(';')))
        return false;
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals < 0 || line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    if (value)
        *value = line.mid(equals + 1).trimmed();
    return true;
}

// Header and end are both -1 when the section is not there; otherwise the keys lie from header + 1
// up to, but not including, end.
struct SectionRange
{
    int header = -1; // index of the "[section]" line
    int end = -1;    // index after its last line
};

// For "[a]", "x=1", "[b]" the section a gives header 0 and end 2. When a section name occurs
// twice, only the first block counts.
SectionRange findSection(const QStringList& lines, const QString& section)
{
    SectionRange range;
    for (int i = 0; i < lines.size(); ++i) {
        const QString name = sectionName(lines[i]);
        if (name.isNull())
            continue;
        if (range.header >= 0) {
            range.end = i;
            return range;
        }
        if (name.compare(section, Qt::CaseInsensitive) == 0)
            range.header = i;
    }
    if (range.header >= 0)
        range.end = int(lines.size());
    return range;
}

bool findValue(const QString& path, const QString& section, const QString& key, QString* value)
{
    Lines file;
    if (!loadLines(path, file))
        return false;
    const SectionRange range = findSection(file.lines, section);
    // Without a section, header + 1 is 0, so the loop must test the header too or it would search
    // from the top of the file. The first of duplicate keys wins.
    for (int i = range.header + 1; range.header >= 0 && i < range.end; ++i) {
        if (isKeyLine(file.lines[i], key, value))
            return true;
    }
    return false;
}

} // namespace

QString IniFile::read(const QString& path, const QString& section, const QString& key, const QString& defaultValue)
{
    QString value;
    if (!findValue(path, section, key, &value))
        value = defaultValue;
    // The default loses its quotes as well. The size test keeps a single quote character from
    // being taken as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

bool IniFile::hasKey(const QString& path, const QString& section, const QString& key)
{
    QString ignored;
    return findValue(path, section, key, &ignored);
}

void IniFile::write(const QString& path, const QString& section, const QString& key, const QString& value,
                    Access access)
{
    Lines file;
    // A missing file starts an empty list, but one that exists and cannot be read must stop here,
    // or the new entry would replace all its content.
    if (!loadLines(path, file) && QFile::exists(path))
        throw IniWriteError(QStringLiteral("Unable to write to %1").arg(path).toStdString());
    if (file.lineBreak.isEmpty()) {
#ifdef Q_OS_WIN
        file.lineBreak = QStringLiteral("\r\n");
#else
        file.lineBreak = QStringLiteral("\n");
#endif
    }

    QString flatValue = value;
    // The pair goes first, so that "a\r\nb" becomes "a b" with one blank, not two.
    flatValue.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flatValue.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flatValue.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString entry = key + QLatin1Char('=') + flatValue;

    SectionRange range = findSection(file.lines, section);
    if (range.header < 0) {
        file.lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    } else {
        // Runs backwards so that a removal does not shift lines still to be visited. Every
        // duplicate goes, otherwise a lookup could find an old value before the new one.
        for (int i = range.end - 1; i > range.header; --i) {
            if (isKeyLine(file.lines[i], key)) {
                file.lines.removeAt(i);
                --range.end;
            }
        }
        // After the section's last non-blank line, so that blank separators stay between sections.
        int insertAt = range.end;
        // For "[a]", "x=1", "", "[b]" the index moves from 3 to 2 and the entry lands above the
        // blank line. It stops right below the header when the section holds nothing else.
        while (insertAt - 1 > range.header && file.lines[insertAt - 1].trimmed().isEmpty())
            --insertAt;
        file.lines.insert(insertAt, entry);
    }

    // The old file stays as it is until commit() succeeds; on any earlier failure the temporary
    // file is dropped.
    QSaveFile out(path);
    bool ok = out.open(QIODevice::WriteOnly);
#ifndef Q_OS_WIN
    // Set before the content is written, so that the text is not readable by others in the
    // meantime.
    if (ok && access == Access::OwnerOnly)
        ok = out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
    Q_UNUSED(access);
#endif
    if (ok) {
        // The output is UTF-8 even when the file was read in a legacy code page, so the first
        // write converts it.
        const QByteArray bytes = (file.lines.join(file.lineBreak) + file.lineBreak).toUtf8();
        ok = out.write(bytes) == bytes.size() && out.commit();
    }
    if (!ok)
        throw IniWriteError(QStringLiteral("Unable to write to %1").arg(path).toStdString());
}

} // namespace vantor
