/*
 * Converts names between Qt text and filesystem paths, and climbs from a path to the nearest
 * folder that exists.
 */
#include "shell/NativePath.h"

#include <QFile>
#include <QFileInfo>

namespace vantor {

std::filesystem::path toNativePath(const QString& text)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(text).toStdString());
#endif
}

QString fromNativePath(const std::filesystem::path& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// With only "/a" existing, "/a/b/c" steps to "/a/b" and then returns "/a". A relative "x/y" can
// end at ".", the current folder.
QString nearestExistingFolder(const QString& path)
{
    QString current = path;
    while (!current.isEmpty() && !QFileInfo(current).isDir()) {
        const QString parent = QFileInfo(current).path();
        if (parent == current) // the root, or a drive that is not there
            return {};
        current = parent;
    }
    return current;
}

} // namespace vantor
