#pragma once

#include <QString>

namespace vantor {

// The settings file "ps.ini" in the data folder, read afresh on every call (IniFile's contract).
QString ReadIniFile(const QString& section, const QString& key, const QString& defaultValue);
// Writes the key as the last of its section. Throws IniWriteError when the file cannot be written.
void SetIniFile(const QString& section, const QString& key, const QString& value);

// Every ps.ini key the program uses, with its default.
namespace Settings {
QString path();
// [oemreg] version: the version for which the what's-new decision was last made (default empty).
QString noticeVersion();
void setNoticeVersion(const QString& version);
// [oemreg] beginbz: "1" shows the what's-new notice at each start (default "1").
QString noticeAtStart();
void setNoticeAtStart(const QString& value);
// [window] geometry: the main window's "left,top,width,height" when it was last closed (default empty: the
// window's own size, centred on the screen).
QString windowGeometry();
void setWindowGeometry(const QString& geometry);
// [path] lasttarget: the target folder last chosen for new projects (default empty: the user's home folder).
QString lastTargetFolder();
void setLastTargetFolder(const QString& folder);
// [support] cipherkey: the key text of the enciphered addresses in vantor-support.ini (default built in).
QString cipherKey();
} // namespace Settings

} // namespace vantor
