/*
 * Takes stored paths apart as text and indexes entries by the place of their copy. Index::place
 * turns the copy and the source into keys with '/' between the parts; add() files an entry's
 * position under its key, and conflicts() keys the asked entry the same way and looks for matches.
 * Positions in m_entries link all the tables, and they stay valid because entries are only
 * appended. Answers derived from the entries are cached, so add() has to drop those that a new
 * entry may change.
 */
#include "projects/CopyPlaces.h"

#include "shell/NativePath.h"

#include "platform/FileSystem.h"

#include <QDir>

namespace vantor::CopyPlaces {

namespace {

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    // Elsewhere a backslash is an ordinary character of a file name and must not split it.
    return c == u'/';
#endif
}

// The part of `path` up to (not including) its last separator.
QString parentOf(const QString& key)
{
    // Expects a key from place(), which has '/' on every platform. Climbing from "/t/A/b" gives
    // "/t/A", then "/t", then an empty text, which ends the loop in holders().
    const qsizetype slash = key.lastIndexOf(u'/');
    return slash <= 0 ? QString() : key.left(slash);
}

} // namespace

QString lastName(const QString& path)
{
    qsizetype end = path.size();
    if (end > 0 && isSeparator(path.at(end - 1)))
        --end;
    // For "/x/a/" the step above leaves end at 4; begin walks back to 3, and the name is "a".
    qsizetype begin = end;
    while (begin > 0 && !isSeparator(path.at(begin - 1)))
        --begin;
#ifdef Q_OS_WIN
    // "C:name" names "name" in drive C's current folder; "C:" alone is no name.
    if (begin == 0 && end >= 2 && path.at(1) == u':')
        begin = 2;
#endif
    return path.mid(begin, end - begin);
}

bool hasRealLastName(const QString& path)
{
    const QString name = lastName(path);
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}

bool isAbsolute(const QString& path)
{
#ifdef Q_OS_WIN
    // "C:\..." (a drive with its root) or "\\server\share\..." (UNC, also "\\?\" forms).
    if (path.size() >= 3 && path.at(0).isLetter() && path.at(1) == u':' && isSeparator(path.at(2)))
        return true;
    return path.size() >= 3 && isSeparator(path.at(0)) && isSeparator(path.at(1));
#else
    return path.startsWith(u'/');
#endif
}

QString withSeparator(const QString& path)
{
    if (path.isEmpty() || isSeparator(path.back()) || path.back() == QDir::separator())
        return path;
    return path + QDir::separator();
}

QString copyFolder(const QString& source, const QString& target)
{
    // The source needs a last name: for a root nothing is appended, and the result is the target
    // folder itself.
    return withSeparator(target) + lastName(source);
}

bool Index::foldsCase(const QString& folder)
{
    // The answer is kept for the life of the index under the folder's exact text, so another
    // spelling of the same folder asks the file system again.
    auto found = m_foldCase.constFind(folder);
    if (found != m_foldCase.constEnd())
        return *found;
    const bool folds = platform::namesFoldCase(toNativePath(folder).native());
    m_foldCase.insert(folder, folds);
    return folds;
}

bool Index::place(const Entry& entry, Placed& placed)
{
    if (!isAbsolute(entry.copy) || !isAbsolute(entry.source))
        return false;
    // The key: the parts of the path ("." and empty parts dropped), joined with '/', folded where the copy's file
    // system takes names without letter case.
    const auto key = [](const QString& path, bool fold) {
        QString out;
        qsizetype i = 0;
        while (i < path.size()) {
            qsizetype j = i;
            while (j < path.size() && !isSeparator(path.at(j)))
                ++j;
            const QStringView part = QStringView(path).mid(i, j - i);
            if (!part.isEmpty() && part != u".") {
                // An absolute path's key begins with '/', even with a drive: "C:\a" becomes
                // "/C:/a", and "/t//./A/" becomes "/t/A". Only a lone part without any separator
                // would go without it.
                if (!out.isEmpty() || i > 0 || j < path.size())
                    out += u'/';
                out += fold ? part.toString().toCaseFolded() : part.toString();
            }
            i = j + 1;
        }
        return out;
    };
    // The folder that holds the copy (the target folder of a draft entry) decides.
    const bool fold = foldsCase(entry.copy.left(entry.copy.size() - lastName(entry.copy).size()));
    placed.key = key(entry.copy, fold);
    // The source is folded by the rule of the copy's folder, not of its own, so entries copied
    // into one folder have their sources compared alike.
    placed.sourceKey = key(entry.source, fold);
    placed.draftName = entry.draftName;
    placed.id = entry.id;
    placed.draft = entry.draft;
    // A bare "/" has no parts and so no key; such an entry is left out like one that is not
    // absolute.
    return !placed.key.isEmpty();
}

void Index::add(const Entry& entry)
{
    Placed placed;
    // Reset first, so that an entry left out does not report the position of the one before it.
    m_lastAdded = -1;
    if (!place(entry, placed))
        return;
    m_lastAdded = int(m_entries.size());
    m_byKey[placed.key] << m_lastAdded;
    if (placed.draft) {
        m_draftsByKey[placed.key] << m_lastAdded;
        // A new draft folder may hold folders whose lists are already cached. A media entry holds
        // nothing, so the cache survives it.
        m_holders.clear();
    }
    m_entries << placed;
    // Media entries count here as well, since m_underFolder lists entries of both kinds.
    m_nestedIndexed = false;
}

const QList<int>& Index::holders(const QString& folder)
{
    // Asked once per folder: the media copies of one target share theirs.
    auto found = m_holders.constFind(folder);
    if (found != m_holders.constEnd())
        return *found;
    QList<int> list;
    // The folder itself comes first, then each one above it: for "/t/A/media" a draft copied to
    // "/t/A" is found on the second step.
    for (QString up = folder; !up.isEmpty(); up = parentOf(up))
        list << m_draftsByKey.value(up);
    // The reference points into m_holders, so a caller looping over it must not call holders() or
    // add() inside the loop.
    return *m_holders.insert(folder, list);
}

QList<int> Index::conflicts(const Entry& entry)
{
    Placed placed;
    if (!place(entry, placed))
        return {};
    if (!m_nestedIndexed) {
        m_underFolder.clear();
        for (int i = 0; i < m_entries.size(); ++i)
            for (int holder : holders(parentOf(m_entries[i].key)))
                m_underFolder[m_entries[holder].key] << i;
        m_nestedIndexed = true;
    }
    QList<int> found;
    const auto consider = [&](int i) {
        const Placed& other = m_entries[i];
        // Id 0 marks no particular entry, so two entries with id 0 are still compared. Copies with
        // the same source key do not count as a conflict.
        if ((entry.id != 0 && other.id == entry.id) || other.sourceKey == placed.sourceKey || found.contains(i))
            return;
        found << i;
    };
    for (int i : m_byKey.value(placed.key))
        consider(i);
    // The search starts at the parent because entries at the very same place were considered just
    // above.
    for (int i : holders(parentOf(placed.key)))
        consider(i);
    if (placed.draft)
        for (int i : m_underFolder.value(placed.key))
            consider(i);
    return found;
}

QStringList Index::conflictingDrafts(const Entry& entry)
{
    QStringList names;
    for (int i : conflicts(entry))
        if (!names.contains(m_entries.at(i).draftName))
            names << m_entries.at(i).draftName;
    return names;
}

} // namespace vantor::CopyPlaces
