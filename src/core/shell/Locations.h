#pragma once

#include <QString>

namespace vantor {

// Answers every "where does this file live" question.
//
// The data folder holds ps.ini, the connection files, the daily logs and the crash log. It is the executable's
// folder when that folder is writable (portable use), otherwise the per-user application data folder (installed
// use). The environment variable VANTOR_DATA_DIR, and setDataDirForTesting(), put it elsewhere.
class Locations
{
public:
    static QString programDir();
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

    // When the data folder is not the program folder, copies the shipped default connection files from the
    // program folder into it, unless it already has them. Nothing is overwritten.
    static void seedDefaultFiles();

    // Points the data folder (and the exception log and data link folder) at `dir`; an empty text undoes it.
    static void setDataDirForTesting(const QString& dir);

    static bool isWritableDir(const QString& dir);
};

} // namespace vantor
