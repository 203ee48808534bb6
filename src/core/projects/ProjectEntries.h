#pragma once

#include "projects/CopyPlaces.h"
#include "store/Sql.h"

#include <QString>

#include <functional>

namespace vantor {

class Connection;

// A project keeps a copy of a draft in a target folder: one entry in tb_draft_info for the draft folder and one for
// every media file the draft uses, all of one type. Sync projects mirror the draft, backup projects copy it.
enum class ProjectType { Backup, Sync };

// What differs between the two types: the btype text and the column that holds the target.
struct ProjectKind
{
    ProjectType type;
    const char16_t* btype;       // "备份" or "同步"
    const char* targetColumn;    // bf_draft_fold_path or tb_draft_fold_path: a fixed name, never user input
};
const ProjectKind& projectKind(ProjectType type);

// The ifdraft values of draft and media entries.
QString draftEntryText();
QString mediaEntryText();

// Why a source folder and a target folder cannot form a project, in the order the checks run.
enum class FolderRefusal {
    None,
    SourceMissing,      // the source is not an existing folder
    TargetMissing,      // the target is not an existing folder
    SameFolder,         // equal once trimmed, ASCII letter case ignored; or one real folder
    TargetInsideSource, // the target's text begins with the source's (so D:\Backup2 is refused for D:\Backup);
                        // or the real target folder lies inside the real source folder
    SourceInsideTarget, // the source's text begins with the target's; or the real source lies inside the real target
};

// Runs the checks in order. The text checks come first, on the texts as typed: they trim leading and trailing blanks
// and control characters and ignore the case of ASCII letters only. When the texts pass, the real folders are
// compared as the file engine does before a mirror (links and junctions followed, "." and ".." resolved, each folder
// compared by identity), so a target reached through a link into the source is refused too. When the real folders
// cannot be resolved, the result of the text checks stands.
FolderRefusal checkProjectFolders(const QString& source, const QString& target);
// Whether a target that is not there yet may be created for this source: the source must exist, the text checks
// pass, and the nearest existing folder above the target must not be the real source folder or lie inside it (so a
// link into the draft is not followed to make a folder in it). None when it may; nothing is created here.
FolderRefusal checkTargetToCreate(const QString& source, const QString& target);
// The message of a refusal ("源文件夹不存在！", …); empty for None.
QString refusalText(FolderRefusal refusal);
// Whether the batch line of a refusal ends with the target (otherwise it ends with the source).
bool refusalNamesTarget(FolderRefusal refusal);

enum class ProjectLookup { Absent, Exists, Failed };

// Whether a project of `type` from `source` to `target` exists: a draft entry with exactly these texts. Failed, with
// the reason in `error`, when the store cannot be asked.
ProjectLookup findProject(Connection& store, ProjectType type, const QString& source, const QString& target,
                          QString* error = nullptr);

// Hands every entry of `type` to `take` as a copy place: the draft entries (their copy folders), and with
// `withMedia` the media entries too (their copy files); entries of no known kind are left out. Reads row by row
// (a large library has hundreds of thousands of media entries). False, with the reason, when the store cannot be
// read.
bool forEachCopyPlace(Connection& store, ProjectType type, bool withMedia,
                      const std::function<void(const CopyPlaces::Entry&)>& take, QString* error = nullptr);
// The message of a draft whose copy folder in the target would be another draft's: "目标文件夹中已有另一草稿的同名副本目录！"
QString sharedCopyText();

// Inserts one entry: the draft entry (`draft` true) or a media entry. Only the type's own target column is written;
// ifcheck keeps the column default. Values are stored exactly as given. False when the statement failed.
bool insertProjectEntry(Connection& store, ProjectType type, const QString& draftName, const QString& source,
                        const QString& target, bool draft);
// The same insert as a statement and its values, for a statement prepared once and run for many entries.
QString projectEntryInsert(ProjectType type);
SqlParams projectEntryValues(ProjectType type, const QString& draftName, const QString& source, const QString& target,
                             bool draft);

// Where the copy of a media file goes: <target><sep>media<sep><new GUID><extension of the file name, with its dot>.
// Every call gives a new name.
QString mediaTargetPath(const QString& target, const QString& mediaFile);

// The entries of one type for the project lists: id, draft_name, draft_fold_path_src, target (the type's target
// column), ifdraft, ifcheck; ordered by draft_name, each draft entry before its media entries, media entries in the
// order they were made.
bool openProjectEntries(Connection& store, ProjectType type, Dataset& entries, QString* error = nullptr);
// Sets ifcheck of every entry of one type.
bool setProjectChecks(Connection& store, ProjectType type, bool checked);
// Sets ifcheck of one entry.
bool setEntryCheck(Connection& store, qint64 id, bool checked);

} // namespace vantor
