#pragma once

#include "projects/ProjectEntries.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vantor {

class StoreJobContext;

// Creates the entries of one project after the checks, on one connection (any thread, the connection's own). Shared
// by the batch and the two dialogs, which differ in how they report: log lines in the batch, boxes in the dialogs.
class ProjectMaker
{
public:
    enum class Outcome { Refused, SharesCopy, Exists, LookupFailed, DraftFailed, Created };
    struct Attempt
    {
        Outcome outcome = Outcome::Refused;
        FolderRefusal refusal = FolderRefusal::None; // for Refused
        QString reason;                              // for LookupFailed
        QStringList otherDrafts;                     // for SharesCopy: the drafts whose copy folder it would be
    };
    using Log = std::function<void(const QString& line)>;

    ProjectMaker(Connection& store, ProjectType type, Log log);
    ~ProjectMaker();

    // True when the project exists or the store could not be asked.
    bool exists(const QString& source, const QString& target);
    // The checks in their order, then the draft entry. Writes no line. After the folder checks, a draft whose copy
    // folder in the target would be another draft entry's copy folder (or hold it, or lie inside it) from another
    // source is refused (SharesCopy): the runs could not tell whose copy it is.
    Attempt storeDraftEntry(const QString& name, const QString& source, const QString& target);
    // The draft entries are read once per maker and then kept up to date with what it stores; a dialog forgets
    // them before every attempt, so that it sees what other makers stored since.
    void forgetCopyPlaces();
    // Inserts the media entries of the draft and logs each stored one; a media list that cannot be read gets one
    // line naming the draft and the reason.
    void addMediaEntries(const QString& name, const QString& source, const QString& target);
    // Every insert in a savepoint of its own: on PostgreSQL a failed statement would otherwise undo the whole
    // transaction (SQLite undoes a failed statement by itself), so that a failing entry costs that entry alone.
    void setEntrySavepoints(bool each);
    // How many statements of this maker have failed so far (inserts, and the lookups before a draft entry).
    int failures() const { return m_failures; }

    QString existsText() const; // "这个备份方案,已经存在!"
    QString draftStoredLine(const QString& name) const;
    QString lookupFailedText(const QString& name, const QString& reason) const;
    QString sharedCopyLine(const Attempt& attempt, const QString& source) const;
    // The batch's last line: done, and how many projects it made.
    QString batchDoneLine(int created) const;

private:
    bool insertEntry(const QString& draftName, const QString& source, const QString& target, bool draft);

    Connection& m_store;
    ProjectType m_type;
    Log m_log;
    std::unique_ptr<CopyPlaces::Index> m_places;
    bool m_savepoints = false;
    int m_failures = 0;
    std::unique_ptr<PreparedSql> m_insert; // the entries' insert, prepared once per maker
};

// A checked draft of the drafts list: its name and folder.
struct BatchDraft
{
    QString name;
    QString source;
};

struct ProjectBatchResult
{
    int created = 0;    // projects made (draft entries stored and committed)
    int handled = 0;    // drafts of the batch gone through
    bool stopped = false;
    QString storeError; // a commit that failed: the drafts of that transaction are not stored, and the batch ended
};

// The batch creation of projects of one type from `drafts` into `target`, on `store` (the calling thread's). The
// drafts are handled in order, each with the checks, its draft entry and its media entries, several drafts to a
// transaction (committed at least every tenth of a second, so that a large batch pays for few commits and its
// lines still come steadily); each draft's lines go to the job only once its transaction is committed, so no line
// claims an entry that is not stored. On PostgreSQL each draft runs in a savepoint; a draft in which a statement
// failed (which leaves the transaction unusable there) is undone to it and done again with a savepoint for every
// insert, so that a failing entry costs that entry alone on both stores. Progress is the number of drafts handled.
// A stop ends the batch after the current draft, with what was done committed. No final line: the caller writes it
// with the count.
ProjectBatchResult createProjectBatch(Connection& store, ProjectType type, const QString& target,
                                      const QList<BatchDraft>& drafts, StoreJobContext& job);

} // namespace vantor
