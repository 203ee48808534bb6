/*
 * Works out the folders and file paths the program uses from the environment, the executable's
 * folder and what the disk holds. The data folder is the root: the crash log lies in it, and so do
 * the exception log and data link folder unless Windows names a place for them. Its choice is kept
 * from the first request on, so the application object should exist by then, or the current folder
 * stands in for the program's. The folder set for testing is checked ahead of that kept choice.
 */
#include "shell/Locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shlobj.h>
#endif

namespace vantor {

namespace {

QString& testDataDir()
{
    static QString dir;
    return dir;
}

// The default connection files, seeded into a data folder of its own.
const char* const kShippedFiles[] = {"DBSetting.dat", "DBSetting2.dat"};
// Any of these beside the program makes it a portable folder.
const char* const kPortableMarks[] = {"vantor-support.ini", "DBSetting.dat", "DBSetting2.dat", "docs"};

bool isInstalled()
{
    // The two differ only when no portable mark lies beside the program and ../share/vantor
    // exists, as for /usr/bin with /usr/share/vantor.
    return Locations::shippedDir() != Locations::programDir();
}

} // namespace

QString Locations::programDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString Locations::shippedDir()
{
    const QString program = programDir();
    const QDir beside(program);
    // One mark is enough and wins over ../share/vantor.
    for (const char* name : kPortableMarks) {
        if (QFileInfo::exists(beside.filePath(QLatin1String(name))))
            return program;
    }
    const QString installed = QDir::cleanPath(beside.filePath(QStringLiteral("../share/vantor")));
    return QFileInfo(installed).isDir() ? installed : program;
}

bool Locations::isWritableDir(const QString& dir)
{
    // A real probe: permission bits do not tell the whole story (read-only media, ACLs, root).
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".vantor-write-probe-XXXXXX")));
    // The probe's destructor deletes the file, and the X's become a unique name, so processes
    // probing together do not collide.
    return probe.open();
}

QString Locations::dataDir()
{
    if (!testDataDir().isEmpty())
        return testDataDir();
    // Chosen once per process: every log line asks.
    static const QString chosen = [] {
        // Set but empty counts as unset. A relative folder is made absolute once, so a later
        // change of the current folder does not move the data.
        const QString fromEnvironment = qEnvironmentVariable("VANTOR_DATA_DIR");
        if (!fromEnvironment.isEmpty()) {
            QDir().mkpath(fromEnvironment);
            return QDir(fromEnvironment).absolutePath();
        }
        const QString program = programDir();
        // The installed test comes first, so no probe file is written beside an installed program.
        if (!isInstalled() && isWritableDir(program))
            return program;
        // Named here, not after the application: vantor-cli must open the window's store.
        const QString perUser = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                    .filePath(QStringLiteral("Vantor"));
        QDir().mkpath(perUser);
        return perUser;
    }();
    return chosen;
}

QString Locations::dataFile(const QString& name)
{
    return QDir(dataDir()).filePath(name);
}

QString Locations::crashLogPath()
{
    QString base = QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                                                : QString();
    if (base.isEmpty())
        base = QStringLiteral("vantor");
    return dataFile(base + QStringLiteral(".log"));
}

QString Locations::exceptionLogPath()
{
#ifdef Q_OS_WIN
    if (testDataDir().isEmpty()) {
        wchar_t buffer[MAX_PATH + 1] = {};
        const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
        // Zero means the call failed, and a length above MAX_PATH is the size it needed; both fall
        // through to the data folder.
        if (length > 0 && length <= MAX_PATH) {
            const QString windowsDir = QString::fromWCharArray(buffer, int(length)).trimmed();
            return QDir::toNativeSeparators(QDir(windowsDir).filePath(QStringLiteral("PerSonInCome.log")));
        }
    }
#endif
    return dataFile(QStringLiteral("PerSonInCome.log"));
}

QString Locations::dataLinkDir()
{
#ifdef Q_OS_WIN
    if (testDataDir().isEmpty()) {
        wchar_t* common = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFilesCommon, 0, nullptr, &common))) {
            const QString base = QString::fromWCharArray(common);
            CoTaskMemFree(common);
            return QDir::toNativeSeparators(base + QStringLiteral("/System/Ole DB/Data Links"));
        }
    }
#endif
    return dataFile(QStringLiteral("datalinks"));
}

void Locations::seedDefaultFiles()
{
    const QDir shippedFiles(shippedDir());
    const QDir data(dataDir());
    if (QFileInfo(shippedFiles.absolutePath()) == QFileInfo(data.absolutePath()))
        return;
    for (const char* name : kShippedFiles) {
        const QString shipped = shippedFiles.filePath(QLatin1String(name));
        const QString target = data.filePath(QLatin1String(name));
        // Each file is judged alone: with DBSetting.dat present and DBSetting2.dat missing, only
        // the second is copied.
        if (QFileInfo::exists(shipped) && !QFileInfo::exists(target))
            QFile::copy(shipped, target);
    }
}

void Locations::setDataDirForTesting(const QString& dir)
{
    // Empty stays empty because QDir would turn it into the current folder.
    testDataDir() = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}

} // namespace vantor
