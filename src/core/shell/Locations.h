#pragma once

#include <QString>

namespace vantor {

// Answers every "where does this file live" question.
//
// The data folder holds ps.ini, the connection files, the daily logs and the crash log. It is the executable's
// folder when that folder is writable and the program is not installed (portable use: the build's bin/, the Windows
// ZIP), otherwise the per-user data folder "Vantor" (~/.local/share/Vantor, %LOCALAPPDATA%\Vantor), the same one
// for the window and vantor-cli. An installed program (its shipped files in ../share/vantor, see shippedDir) never
// writes beside itself, not even when run by root. The environment variable VANTOR_DATA_DIR, and
// setDataDirForTesting(), put it elsewhere.
class Locations
{
public:
    static QString programDir();
    // The folder of the files the program ships and only reads: the default connection files (DBSetting.dat,
    // DBSetting2.dat), vantor-support.ini and the user guide (docs/). It is the program's folder when any of them is
    // there (portable use); else <program folder>/../share/vantor when that folder exists (installed: /usr/bin/vantor
    // reads /usr/share/vantor). When neither holds them it is the program's folder, and each lookup fails as for a
    // file removed from a portable folder: the help and contact settings take their defaults, the guide is missing
    // and no connection file is seeded, so the first start asks for the connection.
    static QString shippedDir();
    static QString dataDir();
    // dataDir() + "/" + name.
    static QString dataFile(const QString& name);

    // The executable's base name with ".log" in the data folder: the executable's own path with ".log" in
    // portable use.
    static QString crashLogPath();
    // "PerSonInCome.log": in the Windows folder on Windows, in the data folder elsewhere.
    static QString exceptionLogPath();
    // The folder of data link (.udl) files: the system's on Windows, "datalinks" in the data folder elsewhere.
    static QString dataLinkDir();

    // When the data folder is not the shipped files' folder, copies the default connection files from shippedDir()
    // into it, unless it already has them. Nothing is overwritten.
    static void seedDefaultFiles();

    // Points the data folder (and the exception log and data link folder) at `dir`; an empty text undoes it.
    static void setDataDirForTesting(const QString& dir);

    static bool isWritableDir(const QString& dir);
};

} // namespace vantor
