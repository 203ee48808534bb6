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

// Entries of one type, indexed by their copies' places. Names are compared as the file system of each copy
// compares them (letter case ignored on Windows, macOS, FAT, exFAT, NTFS and SMB shares; asked once per folder).
// Entries whose paths are not absolute are left out: the runs refuse them on their own account. Two entries
// conflict when their copies are the same place or one lies inside the other's copy, and their sources differ; the
// relation is symmetric, so a few entries can be indexed and many streamed past them (a run's ticked rows against
// the whole store), or the other way round (project creation).
class Index
{
public:
    void add(const Entry& entry);
    // The indexed entries that conflict with `entry` (which need not have been added; an indexed entry with its id
    // is not counted), by their positions in the order they were added (positions of entries left out skipped).
    QList<int> conflicts(const Entry& entry);
    // The draft names of the conflicting entries, each once.
    QStringList conflictingDrafts(const Entry& entry);
    // The position the next added entry gets, or -1 when add() left it out.
    int lastAdded() const { return m_lastAdded; }
    QString draftName(int position) const { return m_entries.at(position).draftName; }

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
    const QList<int>& holders(const QString& folder);

    QList<Placed> m_entries;
    QHash<QString, QList<int>> m_byKey;        // every entry by its copy's place
    QHash<QString, QList<int>> m_draftsByKey;  // draft entries by their copy folders
    QHash<QString, QList<int>> m_underFolder;  // entries by each draft copy folder that holds their copy
    QHash<QString, QList<int>> m_holders;      // per folder: the draft entries whose copy folders hold it
    QHash<QString, bool> m_foldCase;           // per folder text
    bool m_nestedIndexed = false;
    int m_lastAdded = -1;
};

} // namespace CopyPlaces

} // namespace vantor
