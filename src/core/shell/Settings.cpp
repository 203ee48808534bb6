/*
 * Ties the INI reader and writer to one file, ps.ini in the data folder, and fixes the section,
 * key and default of each setting. The path is asked for on every call, so a moved data folder
 * takes effect at once. Values pass through as plain text without a check of their form, and a
 * failed write reaches the setter's caller as an exception.
 */
#include "shell/Settings.h"

#include "shell/IniFile.h"
#include "shell/Locations.h"

namespace vantor {

QString ReadIniFile(const QString& section, const QString& key, const QString& defaultValue)
{
    return IniFile::read(Settings::path(), section, key, defaultValue);
}

void SetIniFile(const QString& section, const QString& key, const QString& value)
{
    IniFile::write(Settings::path(), section, key, value);
}

namespace Settings {

QString path()
{
    return Locations::dataFile(QStringLiteral("ps.ini"));
}

QString noticeVersion()
{
    return ReadIniFile(QStringLiteral("oemreg"), QStringLiteral("version"), QString());
}

void setNoticeVersion(const QString& version)
{
    SetIniFile(QStringLiteral("oemreg"), QStringLiteral("version"), version);
}

QString noticeAtStart()
{
    return ReadIniFile(QStringLiteral("oemreg"), QStringLiteral("beginbz"), QStringLiteral("1"));
}

void setNoticeAtStart(const QString& value)
{
    SetIniFile(QStringLiteral("oemreg"), QStringLiteral("beginbz"), value);
}

QString windowGeometry()
{
    return ReadIniFile(QStringLiteral("window"), QStringLiteral("geometry"), QString());
}

void setWindowGeometry(const QString& geometry)
{
    SetIniFile(QStringLiteral("window"), QStringLiteral("geometry"), geometry);
}

QString lastTargetFolder()
{
    return ReadIniFile(QStringLiteral("path"), QStringLiteral("lasttarget"), QString());
}

void setLastTargetFolder(const QString& folder)
{
    SetIniFile(QStringLiteral("path"), QStringLiteral("lasttarget"), folder);
}

// The built-in text applies only when the key is missing; a key listed with an empty value gives
// an empty text.
QString cipherKey()
{
    return ReadIniFile(QStringLiteral("support"), QStringLiteral("cipherkey"), QStringLiteral("vantorky"));
}

} // namespace Settings
} // namespace vantor
