#include "projects/ProjectMaker.h"

#include "catalogue/MediaReferences.h"
#include "catalogue/TextFile.h"
#include "store/Connection.h"
#include "store/Sql.h"
#include "store/StoreJob.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>

namespace vantor {

namespace {

// The texts of the batch and the dialogs that differ between the two types.
struct MakerTexts
{
    const char16_t* exists;      // after the draft name in the batch; alone in the dialog's box
    const char16_t* draftStored; // after the draft name
    const char16_t* mediaStored; // after the media file's path
    const char16_t* batchDone;
};

const MakerTexts kBackupTexts{u"这个备份方案,已经存在!", u":这个备份方案,已经创建成功!",
                              u":这个文件备份方案,已经创建成功!", u"创建批量备份完成！"};
const MakerTexts kSyncTexts{u"这个同步方案,已经存在!", u":这个同步方案,已经创建成功!",
                            u":这个文件同步方案,已经创建成功!", u"创建批量同步完成！"};

const MakerTexts& textsFor(ProjectType type)
{
    return type == ProjectType::Backup ? kBackupTexts : kSyncTexts;
}

QString text(const char16_t* utf16)
{
    return QString::fromUtf16(utf16);
}

// How long the batch gathers drafts in one transaction before it commits them.
constexpr qint64 kCommitEveryMs = 100;

} // namespace

ProjectMaker::ProjectMaker(Connection& store, ProjectType type, Log log)
    : m_store(store)
    , m_type(type)
    , m_log(std::move(log))
{
}

ProjectMaker::~ProjectMaker() = default;

bool ProjectMaker::exists(const QString& source, const QString& target)
{
    return findProject(m_store, m_type, source, target) != ProjectLookup::Absent;
}

QString ProjectMaker::existsText() const
{
    return text(textsFor(m_type).exists);
}

QString ProjectMaker::draftStoredLine(const QString& name) const
{
    return name + text(textsFor(m_type).draftStored);
}

QString ProjectMaker::lookupFailedText(const QString& name, const QString& reason) const
{
    return QObject::tr("%1:无法查询这个%2方案是否已经存在，未创建：%3")
        .arg(name, QString::fromUtf16(projectKind(m_type).btype), reason);
}

QString ProjectMaker::sharedCopyLine(const Attempt& attempt, const QString& source) const
{
    return sharedCopyText() + source + QObject::tr(" (与草稿 %1 相同)").arg(attempt.otherDrafts.join(QStringLiteral("、")));
}

QString ProjectMaker::batchDoneLine(int created) const
{
    return text(textsFor(m_type).batchDone)
        + (created > 0 ? QObject::tr("共创建项目 %1 个。").arg(created) : QObject::tr("没有创建任何项目。"));
}

void ProjectMaker::setEntrySavepoints(bool each)
{
    m_savepoints = each;
}

bool ProjectMaker::insertEntry(const QString& draftName, const QString& source, const QString& target, bool draft)
{
    if (!m_insert)
        m_insert = std::make_unique<PreparedSql>(m_store, projectEntryInsert(m_type));
    const SqlParams values = projectEntryValues(m_type, draftName, source, target, draft);
    bool stored = false;
    if (!m_savepoints) {
        stored = m_insert->exec(values);
    } else if (ExecSql(m_store, QStringLiteral("SAVEPOINT vantor_entry"))) {
        stored = m_insert->exec(values);
        if (!stored)
            ExecSql(m_store, QStringLiteral("ROLLBACK TO SAVEPOINT vantor_entry"));
        ExecSql(m_store, QStringLiteral("RELEASE SAVEPOINT vantor_entry"));
    }
    if (!stored)
        ++m_failures;
    return stored;
}

ProjectMaker::Attempt ProjectMaker::storeDraftEntry(const QString& name, const QString& source, const QString& target)
{
    Attempt attempt;
    attempt.refusal = checkProjectFolders(source, target);
    if (attempt.refusal != FolderRefusal::None)
        return attempt;
    if (!m_places) {
        auto places = std::make_unique<CopyPlaces::Index>();
        if (!forEachCopyPlace(m_store, m_type, false,
                              [&places](const CopyPlaces::Entry& entry) { places->add(entry); }, &attempt.reason)) {
            attempt.outcome = Outcome::LookupFailed;
            ++m_failures;
            return attempt;
        }
        m_places = std::move(places);
    }
    const CopyPlaces::Entry entry{0, name, source, CopyPlaces::copyFolder(source, target), true};
    attempt.otherDrafts = m_places->conflictingDrafts(entry);
    if (!attempt.otherDrafts.isEmpty()) {
        attempt.outcome = Outcome::SharesCopy;
        return attempt;
    }
    switch (findProject(m_store, m_type, source, target, &attempt.reason)) {
    case ProjectLookup::Exists:
        attempt.outcome = Outcome::Exists;
        return attempt;
    case ProjectLookup::Failed:
        attempt.outcome = Outcome::LookupFailed;
        ++m_failures;
        return attempt;
    case ProjectLookup::Absent:
        break;
    }
    attempt.outcome = insertEntry(name, source, target, true) ? Outcome::Created : Outcome::DraftFailed;
    if (attempt.outcome == Outcome::Created)
        m_places->add(entry);
    return attempt;
}

void ProjectMaker::forgetCopyPlaces()
{
    m_places.reset();
}

void ProjectMaker::addMediaEntries(const QString& name, const QString& source, const QString& target)
{
    QStringList files;
    QString notice;
    try {
        if (!getmediafiles(source, files, &notice))
            return;
    } catch (const TextFileOpenError& error) {
        m_log(QObject::tr("%1:草稿的媒体清单无法读取，未创建媒体文件的方案：%2").arg(name, QString::fromLocal8Bit(error.what())));
        return;
    }
    if (!notice.isEmpty())
        m_log(QObject::tr("%1:%2").arg(name, notice));
    const QString stored = text(textsFor(m_type).mediaStored);
    for (const QString& file : files) {
        if (insertEntry(name, file, mediaTargetPath(target, file), false))
            m_log(file + stored);
    }
}

ProjectBatchResult createProjectBatch(Connection& store, ProjectType type, const QString& target,
                                      const QList<BatchDraft>& drafts, StoreJobContext& job)
{
    ProjectBatchResult result;
    // The lines of the drafts in the open transaction, and how many projects it holds.
    QStringList pending;
    int pendingCreated = 0;
    ProjectMaker maker(store, type, [&pending](const QString& line) { pending << line; });
    QSqlDatabase db = store.database();
    bool open = false;
    QElapsedTimer sinceBegin;

    // What has been stored: its projects counted, its lines to the job.
    auto publish = [&]() {
        result.created += std::exchange(pendingCreated, 0);
        for (const QString& line : std::exchange(pending, {}))
            job.log(line);
    };
    auto commit = [&]() {
        if (!open)
            return true;
        open = false;
        if (!db.commit()) {
            result.storeError = db.lastError().text();
            db.rollback();
            maker.forgetCopyPlaces(); // it holds drafts that were not stored
            pending.clear();
            return false;
        }
        publish();
        return true;
    };

    // One draft: the checks, the draft entry, its media entries; its lines into `pending`.
    auto handle = [&](const BatchDraft& draft) {
        const ProjectMaker::Attempt attempt = maker.storeDraftEntry(draft.name, draft.source, target);
        bool media = false;
        switch (attempt.outcome) {
        case ProjectMaker::Outcome::Refused:
            pending << refusalText(attempt.refusal) + (refusalNamesTarget(attempt.refusal) ? target : draft.source);
            break;
        case ProjectMaker::Outcome::SharesCopy:
            pending << maker.sharedCopyLine(attempt, draft.source);
            break;
        case ProjectMaker::Outcome::Exists:
            pending << draft.name + QLatin1Char(':') + maker.existsText();
            break;
        case ProjectMaker::Outcome::LookupFailed:
            pending << maker.lookupFailedText(draft.name, attempt.reason);
            break;
        case ProjectMaker::Outcome::Created:
            pending << maker.draftStoredLine(draft.name);
            ++pendingCreated;
            media = true;
            break;
        case ProjectMaker::Outcome::DraftFailed:
            media = true; // its media entries are attempted all the same
            break;
        }
        if (media)
            maker.addMediaEntries(draft.name, draft.source, target);
        return attempt.outcome;
    };
    const bool postgres = store.isPostgres();

    for (const BatchDraft& draft : drafts) {
        if (job.stopRequested()) {
            result.stopped = true;
            break;
        }
        // Without a transaction (the store refuses one) every insert commits on its own, as the dialogs' do.
        if (!open && db.transaction()) {
            open = true;
            sinceBegin.start();
        }
        if (open && postgres && ExecSql(store, QStringLiteral("SAVEPOINT vantor_draft"))) {
            const qsizetype linesBefore = pending.size();
            const int createdBefore = pendingCreated;
            const int failuresBefore = maker.failures();
            handle(draft);
            if (maker.failures() != failuresBefore) {
                // The transaction is unusable after the failed statement: back to the draft's start, then the
                // draft once more with every insert in a savepoint of its own.
                ExecSql(store, QStringLiteral("ROLLBACK TO SAVEPOINT vantor_draft"));
                pending.erase(pending.begin() + linesBefore, pending.end());
                pendingCreated = createdBefore;
                maker.forgetCopyPlaces(); // it may hold the draft entry just undone
                maker.setEntrySavepoints(true);
                if (handle(draft) == ProjectMaker::Outcome::LookupFailed)
                    ExecSql(store, QStringLiteral("ROLLBACK TO SAVEPOINT vantor_draft")); // nothing of it stored
                maker.setEntrySavepoints(false);
            }
            ExecSql(store, QStringLiteral("RELEASE SAVEPOINT vantor_draft"));
        } else {
            handle(draft);
        }
        ++result.handled;
        if (!open)
            publish(); // each insert committed on its own
        else if (sinceBegin.elapsed() >= kCommitEveryMs && !commit())
            break;
        job.progress(result.handled, drafts.size());
    }
    if (result.storeError.isEmpty())
        commit();
    job.progress(result.handled, drafts.size());
    return result;
}

} // namespace vantor
