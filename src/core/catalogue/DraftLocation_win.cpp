#include "catalogue/DraftLocation.h"

#include <QDir>

#include <windows.h>

#include <shlobj.h>

namespace vantor {

QString getUserDataPath()
{
    // %LOCALAPPDATA% through the shell: the environment variable can be missing or stale.
    PWSTR folder = nullptr;
    QString path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)))
        path = QString::fromWCharArray(folder);
    CoTaskMemFree(folder);
    return QDir::toNativeSeparators(path);
}

} // namespace vantor
