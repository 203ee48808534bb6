#include "catalogue/DraftLocation.h"

#include "catalogue/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vantor {

namespace {

QString& userDataForTesting()
{
    static QString path;
    return path;
}

const QString kIndexName = QStringLiteral("root_meta_info.json");
const QString kOldIndexName = QStringLiteral("root_draft_meta_info.json"); // editors of about 2021

// A value as the editor's Qt settings write it: "\\" for a backslash, double quotes around a value that holds
// "," ";" or "=". Other backslashes stay as they are, so that a path saved with single backslashes by another tool
// is not mangled. Outside quotes ";" starts a comment.
QString unescapeIniValue(QStringView raw)
{
    QString value;
    value.reserve(raw.size());
    bool quoted = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar ch = raw.at(i);
        if (ch == QLatin1Char('\\') && i + 1 < raw.size()
            && (raw.at(i + 1) == QLatin1Char('\\') || raw.at(i + 1) == QLatin1Char('"'))) {
            value += raw.at(++i);
        } else if (ch == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (ch == QLatin1Char(';') && !quoted) {
            break;
        } else {
            value += ch;
        }
    }
    return value;
}

bool holdsIndex(const QString& folder)
{
    const QDir dir(folder);
    return QFileInfo(dir.filePath(kIndexName)).isFile() || QFileInfo(dir.filePath(kOldIndexName)).isFile();
}

QString nativeFolder(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

} // namespace

QString customDraftPathFromSettings(const QString& globalSettingPath)
{
    QFile file(globalSettingPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = decodeText(file.readAll());

    bool inGeneral = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype end = line.indexOf(QLatin1Char(']'));
            inGeneral = end > 0 && line.mid(1, end - 1).trimmed().compare(u"General", Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inGeneral || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || line.left(equals).trimmed().compare(u"currentCustomDraftPath", Qt::CaseInsensitive) != 0)
            continue;
        return unescapeIniValue(line.mid(equals + 1).trimmed()).trimmed();
    }
    return QString();
}

void setUserDataPathForTesting(const QString& path)
{
    userDataForTesting() = path;
}

QString getbasedraftPath()
{
    const QString userData =
        QDir::fromNativeSeparators(userDataForTesting().isEmpty() ? getUserDataPath() : userDataForTesting());
    const QString editorData = userData + QStringLiteral("/JianyingPro/User Data");
    const QString defaultRoot = editorData + QStringLiteral("/Projects/com.lveditor.draft");

    // "Config" on real systems; a case-sensitive file system may also hold the lower-case name.
    QStringList settingFiles = {editorData + QStringLiteral("/Config/globalSetting")};
#ifndef Q_OS_WIN
    settingFiles.append(editorData + QStringLiteral("/config/globalSetting"));
#endif
    for (const QString& settingFile : settingFiles) {
        if (!QFileInfo(settingFile).isFile())
            continue;
        // A custom folder counts only when the editor has written its index there; otherwise the default stays.
        const QString custom = customDraftPathFromSettings(settingFile);
        if (!custom.isEmpty() && holdsIndex(custom))
            return nativeFolder(custom);
        break;
    }
    return nativeFolder(defaultRoot);
}

QString draftIndexPath(const QString& draftRoot)
{
    const QDir root(draftRoot);
    const QString current = root.filePath(kIndexName);
    if (!QFileInfo(current).isFile()) {
        const QString old = root.filePath(kOldIndexName);
        if (QFileInfo(old).isFile())
            return QDir::toNativeSeparators(old);
    }
    return QDir::toNativeSeparators(current);
}

} // namespace vantor
