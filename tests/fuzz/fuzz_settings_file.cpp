// ps.ini and the other INI files: any bytes as the file, read through the profile contract, then a key written
// into it and read back whole.
#include "FuzzSupport.h"

#include "shell/IniFile.h"

using namespace vantor;

namespace {

// What a written value reads back as: line breaks became blanks, the value is trimmed, one pair of quotes goes.
QString expectedReadBack(QString value)
{
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::inputBytes(data, size);
    const QString path = fuzz::writeScratchFile(QStringLiteral("ps.ini"), bytes);

    for (const char* section : {"oemreg", "support", "ConnectionString", ""}) {
        for (const char* key : {"version", "beginbz", "cipherkey", "ConnString", ""}) {
            const QString s = QLatin1String(section), k = QLatin1String(key);
            const QString value = IniFile::read(path, s, k, QStringLiteral("<default>"));
            if (!IniFile::hasKey(path, s, k) && value != QLatin1String("<default>"))
                fuzz::broken("a value without its key");
        }
    }

    // The whole input, as text, is the value: long, quoted, multi-line, anything.
    const QString value = QString::fromUtf8(bytes);
    try {
        IniFile::write(path, QStringLiteral("ConnectionString"), QStringLiteral("ConnString"), value);
    } catch (const IniWriteError& error) {
        fuzz::broken("the scratch file could not be written", QString::fromUtf8(error.what()));
    }
    const QString readBack = IniFile::read(path, QStringLiteral("ConnectionString"), QStringLiteral("ConnString"));
    if (readBack != expectedReadBack(value))
        fuzz::broken("a written value read back differently", readBack);
    return 0;
}
