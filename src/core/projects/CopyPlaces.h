#pragma once

// Where the copies of project entries live, and which entries would share one copy. A draft entry's copy is the
// folder named like the draft folder inside its target folder; a media entry's copy is the file its target names.
// Two entries of one type whose copies are the same place, or one of which lies inside the other's copy, with
// different sources, would write over each other and delete each other's files: neither may run.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace vantor {

namespace CopyPlaces {

// The last part of a stored path as it is stored: one trailing separator removed, nothing trimmed (a name may end
// in a blank). Empty for a root or a path that ends in two separators.
QString lastName(const QString& path);
// Whether the last part of `path` names something: neither empty nor "." nor "..".
bool hasRealLastName(const QString& path);
// Whether `path` is absolute on this platform (Windows: a drive with its root, or a UNC path).
bool isAbsolute(const QString& path);
// The copy folder of a draft entry: the target folder (its trailing separator kept or added) joined with the draft
// folder's last name, without a trailing separator.
QString copyFolder(const QString& source, const QString& target);
// `path` with the native separator at its end (added unless '/' or the native separator ends it; nothing trimmed).
QString withSeparator(const QString& path);

// One entry as the index sees it.
struct Entry
{
    qint64 id = 0;
    QString draftName;
    QString source;
    QString copy; // copyFolder() of a draft entry, the target of a media entry
    bool draft = false;
};

// The entries of one type, indexed by their copies' places. Names are compared as the file system of each copy
// compares them (letter case ignored on Windows, macOS, FAT, exFAT, NTFS and SMB shares; asked once per target
// folder). Entries whose paths are not absolute are left out: the runs refuse them on their own account.
class Index
{
public:
    void add(const Entry& entry);
    // The names of the drafts of other entries whose copies are the same place as `entry`'s, lie inside its copy,
    // or hold it, and whose sources differ from its source. `entry` need not have been added. Each name once.
    QStringList conflicts(const Entry& entry);

private:
    struct Placed
    {
        QString key;       // the copy's parts, joined, folded where the file system folds
        QString sourceKey; // the source the same way
        QString draftName;
        qint64 id = 0;
        bool draft = false;
    };
    bool place(const Entry& entry, Placed& placed);
    bool foldsCase(const QString& folder);

    QList<Placed> m_entries;
    QHash<QString, QList<int>> m_byKey;        // every entry by its copy's place
    QHash<QString, QList<int>> m_draftsByKey;  // draft entries by their copy folders
    QHash<QString, QList<int>> m_underFolder;  // entries by each folder that holds their copy, up to a draft copy
    QHash<QString, bool> m_foldCase;           // per target folder text
    bool m_nestedIndexed = false;
};

} // namespace CopyPlaces

} // namespace vantor
