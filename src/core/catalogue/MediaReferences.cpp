/*
 * Lists the media files a draft refers to, taken from its draft_meta_info.json, and makes new GUID
 * texts. getmediafiles walks the materials and their items, offering each non-empty file_Path
 * first to insideDraft and, when that gives nothing, to isOwnAbsolutePath; what neither accepts is
 * dropped. The list is emptied first, so earlier results never remain in it.
 */
#include "catalogue/MediaReferences.h"

#include "catalogue/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace vantor {

namespace {

bool isSlash(QChar ch)
{
    return ch == QLatin1Char('/') || ch == QLatin1Char('\\');
}

// An absolute path in this platform's own form: a drive letter or a UNC share on Windows, a leading "/" elsewhere.
// A draft made on the other platform names files this machine cannot reach.
bool isOwnAbsolutePath(const QString& path)
{
#ifdef Q_OS_WIN
    // The slash is required because "C:a.png" is relative to the current folder of drive C.
    if (path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 0x80 && path.at(1) == QLatin1Char(':')
        && isSlash(path.at(2)))
        return true;
    return path.size() >= 3 && isSlash(path.at(0)) && isSlash(path.at(1)) && !isSlash(path.at(2));
#else
    return path.startsWith(QLatin1Char('/'));
#endif
}

// A copy kept inside the draft folder ("./Resources/local/<md5>.png", "./<md5>.mp4"), or an empty text.
QString insideDraft(const QString& folder, const QString& reference)
{
    // "../a.png" fails here too, as its second character is a dot and not a slash.
    if (reference.size() < 3 || reference.at(0) != QLatin1Char('.') || !isSlash(reference.at(1)))
        return QString();
    QString rest = reference.mid(2);
    // Only a reference that opens with ".\" has its backslashes turned: ".\a\b.png" gives
    // "a/b.png". After "./" a backslash may belong to a file name outside Windows.
    if (reference.at(1) == QLatin1Char('\\'))
        rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(folder) + QLatin1Char('/') + rest));
}

} // namespace

bool getmediafiles(const QString& draftFolder, QStringList& list, QString* notice)
{
    list.clear();
    if (draftFolder.isEmpty())
        return false;
    const QString text = ReadTextFile(QDir(draftFolder).filePath(QStringLiteral("draft_meta_info.json")));
    // Tested before parsing, since empty text is also a JSON error and would end in the notice and
    // true.
    if (text.isEmpty())
        return false;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (notice)
            *notice = QCoreApplication::translate("vantor::MediaReferences",
                                                  "草稿 %1 的 draft_meta_info.json 不是 JSON（可能已加密），未列出素材")
                          .arg(QDir::toNativeSeparators(draftFolder));
        return true;
    }

    // A missing key or a value of another type reads as an empty array, so the loops do nothing
    // and the result is still true.
    const QJsonArray materials = document.object().value(QLatin1String("draft_materials")).toArray();
    for (const QJsonValue& material : materials) {
        const QJsonArray items = material.toObject().value(QLatin1String("value")).toArray();
        for (const QJsonValue& item : items) {
            const QString reference = item.toObject().value(QLatin1String("file_Path")).toString();
            if (reference.isEmpty())
                continue; // the editor's built-in "none" items
            const QString inside = insideDraft(draftFolder, reference);
            if (!inside.isEmpty())
                list.append(inside);
            else if (isOwnAbsolutePath(reference))
                list.append(QDir::toNativeSeparators(reference));
        }
    }
    return true;
}

QString NewGuidHex()
{
    // Id128 leaves out braces and hyphens but writes lower-case digits, hence the upper-casing.
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

} // namespace vantor
