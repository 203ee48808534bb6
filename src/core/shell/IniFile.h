#pragma once

#include <QString>
#include <stdexcept>

namespace vantor {

// Raised by IniFile::write when the file cannot be written: "Unable to write to <file>".
class IniWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A small INI reader and writer with the contract of the Windows profile calls: the file is read afresh on every
// call and nothing is cached; a missing file, section or key gives the default; sections and keys match without
// regard to case; a value is trimmed and one pair of enclosing quotes is removed. Values of any length are read
// whole: the profile calls' 2047-character cut would break a long protected connection string. Files are UTF-8 (a byte-order mark is accepted); a file that is not valid UTF-8 is read in the
// system's legacy code page (GB18030 outside Windows).
class IniFile
{
public:
    enum class Access { Default, OwnerOnly };

    static QString read(const QString& path, const QString& section, const QString& key,
                        const QString& defaultValue = QString());
    // True when the section lists the key, even with an empty value.
    static bool hasKey(const QString& path, const QString& section, const QString& key);

    // Removes the key from the section, then writes it again with the value, so that it becomes the section's last
    // key; a missing section is added at the end. Line breaks in the value become blanks (they would start new
    // keys). The file is replaced through a temporary file beside it. OwnerOnly makes the file readable and
    // writable by its owner only (outside Windows). Throws IniWriteError on failure.
    static void write(const QString& path, const QString& section, const QString& key, const QString& value,
                      Access access = Access::Default);
};

} // namespace vantor
