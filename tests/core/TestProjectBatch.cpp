// The batch creation of projects on one connection: several drafts to a transaction, a line only for what is
// stored, a failing entry costs that entry alone (on PostgreSQL too, where a failed statement would undo the whole
// transaction), progress by drafts, a stop between drafts.
#include "projects/ProjectMaker.h"
#include "store/Connection.h"
#include "store/Sql.h"
#include "store/StoreJob.h"
#include "TestSupport.h"

#include <QDir>
#include <QSqlQuery>
#include <QtTest>

using namespace vantor;

namespace {

// The job's side as a test sees it: lines and figures as they come; a stop after `stopAfter` drafts.
struct RecordingJob final : StoreJobContext
{
    QStringList lines;
    QList<qint64> done;
    // A negative value means that no stop is ever requested.
    int stopAfter = -1;
    void log(const QString& line) override { lines << line; }
    // Keeps the handled count alone; stopRequested() looks at the last one, so a stop can only
    // follow a progress report.
    void progress(qint64 handled, qint64) override { done << handled; }
    // Runs the call at once on the caller's thread, so the test needs no event loop.
    void handOver(std::function<void()> call) override { call(); }
    // The emptiness check must come before last(), which needs a non-empty list. With stopAfter 2
    // a report of 1 gives false and a report of 2 gives true.
    bool stopRequested() const override { return stopAfter >= 0 && !done.isEmpty() && done.last() >= stopAfter; }
};

// Refuses every entry whose source names a file "refused.mp4", as a store that rejects one statement would.
bool addRefusingTrigger(Connection& store)
{
    // RAISE(ABORT) undoes the one statement and leaves the transaction open in SQLite, so the
    // entries before it survive.
    if (!store.isPostgres())
        return ExecSql(store, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tb_draft_info "
                                             "WHEN NEW.draft_fold_path_src LIKE '%refused.mp4' "
                                             "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    // The function must exist before the trigger that calls it. CREATE OR REPLACE and DROP TRIGGER
    // IF EXISTS let this run in a database where an earlier run left them behind.
    return ExecSql(store, QStringLiteral("CREATE OR REPLACE FUNCTION vantor_test_refuse() RETURNS trigger AS $$ "
                                         "BEGIN IF NEW.draft_fold_path_src LIKE '%refused.mp4' THEN "
                                         "RAISE EXCEPTION 'refused by the test'; END IF; RETURN NEW; END $$ "
                                         "LANGUAGE plpgsql"))
        && ExecSql(store, QStringLiteral("DROP TRIGGER IF EXISTS refuse ON tb_draft_info"))
        && ExecSql(store, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tb_draft_info "
                                         "FOR EACH ROW EXECUTE FUNCTION vantor_test_refuse()"));
}

} // namespace

// The tests write draft folders to disk, pass them to createProjectBatch, and compare the job's
// lines with the rows stored. A line and a row that do not match in order or number mean that
// something was reported but not stored, or the reverse.
class TestProjectBatch : public test::DataDirTestCase
{
    Q_OBJECT

    QString path(const QString& relative) const { return QDir::toNativeSeparators(m_dir->filePath(relative)); }

    // A draft folder whose metadata lists `media` (files under media/ in the data folder, as the editor writes).
    QString makeDraft(const QString& folder, const QStringList& media)
    {
        // The JSON is put together by hand. Forward slashes keep the paths free of backslashes
        // that would need escaping. Only the metadata is written: the media files themselves do
        // not exist, and their entries are expected all the same.
        QByteArray items;
        for (const QString& file : media)
            items += (items.isEmpty() ? "" : ",")
                + ("{\"file_Path\":\"" + QDir::fromNativeSeparators(path(QStringLiteral("media/") + file)).toUtf8() + "\"}");
        test::writeFile(path(folder) + QStringLiteral("/draft_meta_info.json"),
                        "{\"draft_materials\":[{\"type\":0,\"value\":[" + items + "]}]}");
        // The native form is the text that the batch stores as the source, so callers can compare
        // it with the rows directly.
        return path(folder);
    }

    QStringList storedSources(Connection& store)
    {
        QStringList sources;
        // The order by id is the order of insertion, which lets the result be compared with the
        // order of the drafts and their media.
        ForEachRow(store, QStringLiteral("SELECT draft_fold_path_src FROM tb_draft_info ORDER BY id"), {},
                   [&sources](const QSqlQuery& row) { sources << row.value(0).toString(); });
        return sources;
    }

private slots:
    void aFailingEntryCostsThatEntryAlone_data() { test::addEngineRows(); }
    void aFailingEntryCostsThatEntryAlone()
    {
        QFETCH(QString, engine);
        const QString connString = test::connectionStringFor(engine, m_dir->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        Connection store(QStringLiteral("batch"));
        QVERIFY(test::openEmptyStore(store, connString));
        // Must follow openEmptyStore, since the trigger needs the table.
        QVERIFY(addRefusingTrigger(store));
        QVERIFY(QDir().mkpath(path(QStringLiteral("bak"))));
        // The four cases are a plain draft, one whose middle media entry is refused, one whose
        // folder was never made, and one without media.
        const QList<BatchDraft> drafts = {
            {QStringLiteral("甲"), makeDraft(QStringLiteral("drafts/a"), {QStringLiteral("a.mp4")})},
            {QStringLiteral("乙"), makeDraft(QStringLiteral("drafts/b"), {QStringLiteral("b1.mp4"), QStringLiteral("refused.mp4"),
                                                                        QStringLiteral("b2.mp4")})},
            {QStringLiteral("gone"), path(QStringLiteral("drafts/gone"))},
            {QStringLiteral("丙"), makeDraft(QStringLiteral("drafts/c"), {})},
        };
        RecordingJob job;
        const ProjectBatchResult result = createProjectBatch(store, ProjectType::Sync, path(QStringLiteral("bak")), drafts, job);
        // Counts drafts, not entries: 甲, 乙 and 丙. The refused media entry does not take 乙 out of
        // the count, and the missing folder counts as handled but not as created.
        QCOMPARE(result.created, 3);
        QCOMPARE(result.handled, 4);
        // A refused entry is not a fault of the store as a whole, so it leaves this empty.
        QVERIFY(result.storeError.isEmpty());
        QCOMPARE(job.done.last(), 4);
        const QString media = path(QStringLiteral("media")) + QDir::separator();
        // There is no success line for refused.mp4, while b2.mp4 after it has one. The missing
        // folder gets its refusal in its place in the order.
        QCOMPARE(job.lines, QStringList({QStringLiteral("甲:这个同步方案,已经创建成功!"),
                                         media + QStringLiteral("a.mp4:这个文件同步方案,已经创建成功!"),
                                         QStringLiteral("乙:这个同步方案,已经创建成功!"),
                                         media + QStringLiteral("b1.mp4:这个文件同步方案,已经创建成功!"),
                                         media + QStringLiteral("b2.mp4:这个文件同步方案,已经创建成功!"),
                                         QStringLiteral("源文件夹不存在！") + path(QStringLiteral("drafts/gone")),
                                         QStringLiteral("丙:这个同步方案,已经创建成功!")}));
        // Six rows: three drafts and three media entries. b2.mp4 and 丙 come after the refused
        // statement, so their presence shows that the transaction was still usable.
        QCOMPARE(storedSources(store),
                 QStringList({drafts[0].source, media + QStringLiteral("a.mp4"), drafts[1].source,
                              media + QStringLiteral("b1.mp4"), media + QStringLiteral("b2.mp4"), drafts[3].source}));

        // The same batch again finds every project there (the lookups see what the batch committed).
        RecordingJob again;
        QCOMPARE(createProjectBatch(store, ProjectType::Sync, path(QStringLiteral("bak")), drafts, again).created, 0);
        QCOMPARE(again.lines.first(), QStringLiteral("甲:这个同步方案,已经存在!"));
        // In a PostgreSQL database the trigger would outlast this test and go on refusing inserts.
        // The function may stay, as it does nothing without a trigger.
        if (store.isPostgres())
            ExecSql(store, QStringLiteral("DROP TRIGGER IF EXISTS refuse ON tb_draft_info"));
    }

    void aStopEndsAfterTheCurrentDraftWithItStored()
    {
        Connection store(QStringLiteral("batch"));
        QVERIFY(test::openEmptyStore(store, test::connectionStringFor(QStringLiteral("sqlite"), m_dir->path())));
        QVERIFY(QDir().mkpath(path(QStringLiteral("bak"))));
        QList<BatchDraft> drafts;
        // All five drafts name the same media/m.mp4. The source is thus repeated, and each stored
        // draft still gets its own media entry.
        for (int i = 0; i < 5; ++i)
            drafts.append({QString::number(i), makeDraft(QStringLiteral("drafts/%1").arg(i), {QStringLiteral("m.mp4")})});
        RecordingJob job;
        // The stop is seen once progress has reported two drafts, so the third must not be
        // started.
        job.stopAfter = 2;
        const ProjectBatchResult result = createProjectBatch(store, ProjectType::Backup, path(QStringLiteral("bak")), drafts, job);
        QVERIFY(result.stopped);
        QCOMPARE(result.created, 2);
        QCOMPARE(storedSources(store).size(), 4); // two drafts, each with its media entry
        // Each stored draft gives two lines, one for the project and one for its media file; the
        // stop itself adds none here.
        QCOMPARE(job.lines.size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestProjectBatch)
#include "TestProjectBatch.moc"
