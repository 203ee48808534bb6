// What no run may do, whatever the rows say: delete or overwrite what is not the row's own copy, delete the last
// copy of anything, or say it did what it did not. Hostile and stale rows through the run core (rows read from the
// store on both engines where the reading matters), seen through the lines, the result and the files.
#include "RunToEnd.h"
#include "TestSupport.h"

#include "projects/ProjectEntries.h"
#include "store/Connection.h"
#include "store/Sql.h"
#include "transfer/BackupRuns.h"
#include "transfer/SyncEngine.h"
#include "transfer/SyncRuns.h"

#include <QDir>
#include <QFile>

#include <atomic>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace vantor;
using Kind = BackupRuns::Kind;

namespace {

using test::Finished;
using test::runToEnd;

Finished backupRun(Kind kind, const QList<RunRow>& rows, std::function<void()> hook = {})
{
    return runToEnd([kind, rows](RunContext& context) { return BackupRuns::work(context, kind, rows); },
                    std::move(hook));
}

Finished syncRun(const QList<RunRow>& rows, bool reverse)
{
    return runToEnd([rows, reverse](RunContext& context) { return SyncRuns::syncWork(context, rows, reverse); });
}

Finished deletionRun(const QList<RunRow>& rows)
{
    return runToEnd([rows](RunContext& context) { return SyncRuns::deleteTargetsWork(context, rows); });
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

RunRow row(qint64 id, const QString& name, const QString& source, const QString& target, bool draft)
{
    RunRow made;
    made.id = id;
    made.draftName = name;
    made.source = native(source);
    made.target = native(target);
    made.draft = draft;
    return made;
}

QString report(const Finished& done)
{
    return done.lines.join(u'\n');
}

// Inserts a row as a hand, a script or an older version may have made it: every column as given, ticked.
bool insertRaw(Connection& store, ProjectType type, const QString& name, const QString& source,
               const QVariant& target, const QString& kind)
{
    const QString statement = QStringLiteral("INSERT INTO tb_draft_info (draft_name, draft_fold_path_src, %1, btype, "
                                             "ifdraft, ifcheck) VALUES (?, ?, ?, ?, ?, ?)")
                                  .arg(QLatin1String(projectKind(type).targetColumn));
    return ExecSql(store, statement,
                   {name, source, target, QString::fromUtf16(projectKind(type).btype), kind, true});
}

} // namespace

class TestRunSafety : public test::DataDirTestCase
{
    Q_OBJECT

    QString path(const QString& relative) const { return m_dir->filePath(relative); }
    // The tests' plain literals, read as UTF-8 like the sources.
    QString path(const char* relative) const { return path(QString::fromUtf8(relative)); }

private slots:
    // Two drafts from two draft roots with one folder name and one target share one copy folder; a draft named
    // "media" would put its copy over the media copies. The store cannot tell whose copy it is: every run refuses
    // those rows, one line each, and does nothing of them; the other rows run.
    void sharedCopiesAreRefused_data() { test::addEngineRows(); }
    void sharedCopiesAreRefused()
    {
        QFETCH(QString, engine);
        const QString connString = test::connectionStringFor(engine, m_dir->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        Connection store(QStringLiteral("safety"));
        QVERIFY(test::openEmptyStore(store, connString));
        QVERIFY(test::writeFile(path("rootA/稿/a.json"), "A"));
        QVERIFY(test::writeFile(path("rootB/稿/a.json"), "B"));
        QVERIFY(test::writeFile(path("rootA/media/b.json"), "media draft"));
        QVERIFY(test::writeFile(path("rootA/own/c.json"), "own"));
        QVERIFY(test::writeFile(path("clips/x.mp4"), "clip"));
        const QString bak = native(path("bak"));
        QVERIFY(QDir().mkpath(bak));
        for (ProjectType type : {ProjectType::Sync, ProjectType::Backup}) {
            QVERIFY(insertProjectEntry(store, type, QStringLiteral("甲"), native(path("rootA/稿")), bak, true));
            QVERIFY(insertProjectEntry(store, type, QStringLiteral("乙"), native(path("rootB/稿")), bak, true));
            QVERIFY(insertProjectEntry(store, type, QStringLiteral("丙"), native(path("rootA/own")), bak, true));
            QVERIFY(insertProjectEntry(store, type, QStringLiteral("丙"), native(path("clips/x.mp4")),
                                       native(path("bak/media/X.mp4")), false));
            QVERIFY(insertProjectEntry(store, type, QStringLiteral("丁"), native(path("rootA/media")), bak, true));
            QVERIFY(setProjectChecks(store, type, true));
        }
        QList<RunRow> rows;
        QVERIFY(SyncRuns::readTickedRows(store, false, rows));
        Finished done = syncRun(rows, false);
        // 甲 and 乙 share bak/稿; 丁's copy bak/media holds 丙's media copy.
        QCOMPARE(done.lines.filter(QStringLiteral("拒绝处理:")).size(), 4);
        QVERIFY2(done.lines.filter(QStringLiteral("拒绝处理:甲")).first().contains(QStringLiteral("乙")), qPrintable(report(done)));
        QCOMPARE(done.result.failed, 4);
        QVERIFY(!QFile::exists(path("bak/稿")));
        QVERIFY(!QFile::exists(path("bak/media")));
        QCOMPARE(test::readFile(path("bak/own/c.json")), QByteArray("own"));

        // The move of the backup rows leaves both draft folders whole.
        QVERIFY(BackupRuns::readTickedRows(store, Kind::Move, rows));
        done = backupRun(Kind::Move, rows);
        QCOMPARE(test::readFile(path("rootA/稿/a.json")), QByteArray("A"));
        QCOMPARE(test::readFile(path("rootB/稿/a.json")), QByteArray("B"));
        QVERIFY(!QFile::exists(path("bak/稿")));
        QCOMPARE(test::readFile(path("bak/own/c.json")), QByteArray("own"));
        QVERIFY(!QFile::exists(path("rootA/own")));
    }

    // Rows made by hand or by an older version: a relative, empty or NULL target, a source whose last part is not a
    // name, a kind that is neither draft nor media. Each is one refusal line, and nothing is touched — not the
    // working folder, not the target, not a sibling of the target.
    void malformedRowsAreRefused_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QVariant>("target");
        QTest::addColumn<QString>("kind");
        for (const QString& engine : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
            const auto add = [&](const char* name, const QString& source, const QVariant& target, const QString& kind) {
                QTest::newRow(qPrintable(engine + QLatin1Char(' ') + QLatin1String(name)))
                    << engine << source << target << kind;
            };
            // "@" stands for the test's folder.
            add("relative target", QStringLiteral("@/drafts/稿"), QStringLiteral("work"), draftEntryText());
            add("empty target", QStringLiteral("@/drafts/稿"), QStringLiteral(""), draftEntryText());
            add("null target", QStringLiteral("@/drafts/稿"), QVariant(QMetaType::fromType<QString>()), draftEntryText());
            add("relative source", QStringLiteral("drafts/稿"), QStringLiteral("@/bak"), draftEntryText());
            add("source ends in dot", QStringLiteral("@/drafts/."), QStringLiteral("@/bak/inner"), draftEntryText());
            add("source ends in dot dot", QStringLiteral("@/drafts/稿/.."), QStringLiteral("@/bak/inner"), draftEntryText());
            add("source ends in two separators", QStringLiteral("@/drafts/稿//"), QStringLiteral("@/bak/inner"), draftEntryText());
            add("unknown kind", QStringLiteral("@/drafts/稿"), QStringLiteral("@/bak"), QStringLiteral("草稿 "));
        }
    }
    void malformedRowsAreRefused()
    {
        QFETCH(QString, engine);
        QFETCH(QString, source);
        QFETCH(QVariant, target);
        QFETCH(QString, kind);
        const QString connString = test::connectionStringFor(engine, m_dir->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        Connection store(QStringLiteral("safety"));
        QVERIFY(test::openEmptyStore(store, connString));
        QVERIFY(test::writeFile(path("drafts/稿/draft_content.json"), "draft"));
        QVERIFY(test::writeFile(path("bak/other/kept.json"), "another draft's backup"));
        QVERIFY(test::writeFile(path("bak/inner/x.json"), "inner"));
        QVERIFY(test::writeFile(path("work/稿/mine.json"), "the working folder's"));
        // Relative paths are taken from the data folder: the runs must not resolve them at all.
        const QString oldCurrent = QDir::currentPath();
        QDir::setCurrent(path("work"));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(oldCurrent); });
        const auto stored = [&](QString text) { return native(text.replace(u'@', m_dir->path())); };
        const QVariant storedTarget = target.isNull() ? target : QVariant(stored(target.toString()));
        for (ProjectType type : {ProjectType::Sync, ProjectType::Backup})
            QVERIFY(insertRaw(store, type, QStringLiteral("坏"), stored(source), storedTarget, kind));

        QList<RunRow> rows;
        QVERIFY(SyncRuns::readTickedRows(store, false, rows));
        QCOMPARE(rows.size(), 1);
        const Finished sync = syncRun(rows, false);
        const Finished reverse = syncRun(rows, true);
        const Finished deletion = deletionRun(rows);
        QVERIFY(BackupRuns::readTickedRows(store, Kind::Backup, rows));
        const Finished move = backupRun(Kind::Move, rows);
        const Finished backupDeletion = backupRun(Kind::Deletion, rows);
        for (const Finished* done : {&sync, &reverse, &deletion, &move, &backupDeletion}) {
            QCOMPARE(done->lines.filter(QStringLiteral("拒绝处理:坏")).size(), 1);
            QCOMPARE(done->result.failed, 1);
            QVERIFY2(done->result.rowsToRemove.isEmpty(), qPrintable(report(*done)));
        }
        QCOMPARE(test::readFile(path("drafts/稿/draft_content.json")), QByteArray("draft"));
        QCOMPARE(test::readFile(path("bak/other/kept.json")), QByteArray("another draft's backup"));
        QCOMPARE(test::readFile(path("bak/inner/x.json")), QByteArray("inner"));
        QCOMPARE(test::readFile(path("work/稿/mine.json")), QByteArray("the working folder's"));
        QCOMPARE(QDir(path("work")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("稿")});
    }

    // A copy that is the source, lies inside it or holds it is never deleted: a sync target that is the drafts'
    // folder, a backup folder that became a link to the drafts' folder, a media copy path that is the media file.
    void copiesThatAreTheSourceStay()
    {
        QVERIFY(test::writeFile(path("drafts/稿/draft_content.json"), "draft"));
        QVERIFY(test::writeFile(path("clips/x.mp4"), "clip"));
        QList<RunRow> rows{row(1, QStringLiteral("一"), path("drafts/稿"), path("drafts"), true),
                           row(3, QStringLiteral("三"), path("clips/x.mp4"), path("clips/x.mp4"), false)};
#ifndef Q_OS_WIN // QFile::link makes a shortcut file on Windows, not a link that the file system follows
        QVERIFY(QFile::link(path("drafts"), path("bak")));
        rows.insert(1, row(2, QStringLiteral("二"), path("drafts/稿"), path("bak"), true));
#endif
        for (const Finished& done : {deletionRun(rows), backupRun(Kind::Deletion, rows)}) {
            QCOMPARE(done.lines.filter(QStringLiteral("未删除:")).size(), rows.size());
            QCOMPARE(done.result.failed, qint64(rows.size()));
            QVERIFY(done.result.rowsToRemove.isEmpty());
        }
        QCOMPARE(test::readFile(path("drafts/稿/draft_content.json")), QByteArray("draft"));
        QCOMPARE(test::readFile(path("clips/x.mp4")), QByteArray("clip"));
    }

    // A copy goes only when its source holds every file of it with the same size and time: not after a restore
    // stopped half-way (the source lacks a file), not when the source is a link to a drive that is gone. When the
    // source and the copy are both gone, there is nothing to protect: the lines, and the row goes.
    void copyGoesOnlyWhenTheSourceHoldsIt()
    {
        QVERIFY(test::writeFile(path("bak/半/a.json"), "a"));
        QVERIFY(test::writeFile(path("bak/半/sub/b.json"), "b"));
        QVERIFY(test::writeFile(path("drafts/半/a.json"), "a"));
        QVERIFY(test::writeFile(path("bak/断/a.json"), "a"));
        QVERIFY(QDir().mkpath(path("drafts")));
        QVERIFY(QFile::link(path("unplugged/断"), path("drafts/断")));
        QVERIFY(test::writeFile(path("bak/全/a.json"), "a"));
        QVERIFY(test::writeFile(path("bak/media/M.mp4"), "old clip"));
        QVERIFY(test::writeFile(path("clips/m.mp4"), "new clip!"));
        // The whole copy: the source gets the copy's times.
        QVERIFY(test::writeFile(path("drafts/全/a.json"), "a"));
        const QDateTime stamp = QDateTime::currentDateTimeUtc().addDays(-1);
        for (const char* file : {"bak/全/a.json", "drafts/全/a.json", "bak/半/a.json", "drafts/半/a.json"}) {
            QFile f(path(QString::fromUtf8(file)));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        const QList<RunRow> rows{row(1, QStringLiteral("半"), path("drafts/半"), path("bak"), true),
                                 row(2, QStringLiteral("断"), path("drafts/断"), path("bak"), true),
                                 row(3, QStringLiteral("全"), path("drafts/全"), path("bak"), true),
                                 row(4, QStringLiteral("全"), path("clips/m.mp4"), path("bak/media/M.mp4"), false),
                                 row(5, QStringLiteral("无"), path("drafts/无"), path("bak"), true)};
        const Finished done = backupRun(Kind::Deletion, rows);
        QCOMPARE(done.result.rowsToRemove, (QList<qint64>{3, 5}));
        QCOMPARE(done.lines.filter(QStringLiteral("未删除:")).size(), 3);
        QCOMPARE(done.result.failed, 3);
        QVERIFY(QFile::exists(path("bak/半/sub/b.json")));
        QVERIFY(QFile::exists(path("bak/断/a.json")));
        QVERIFY(QFile::exists(path("bak/media/M.mp4")));
        QVERIFY(!QFile::exists(path("bak/全")));
        const QString gone = native(path("bak/无")) + QDir::separator();
        QVERIFY2(done.lines.contains(gone + QStringLiteral("目录或文件不存在!")), qPrintable(report(done)));
        QVERIFY(done.lines.contains(QStringLiteral("删除:") + gone));
    }

    // A move deletes only what the check proved copied: files the editor writes or changes while the draft folder
    // is being deleted stay there (and so does a user's file named like a temporary file, which is never copied);
    // the row's line says the move is not complete, and it counts as a failure. The backup place holds the draft as
    // it was checked, mirrored: a file the user had deleted from the draft is gone from it.
    void moveKeepsWhatItDidNotProve()
    {
        for (int i = 0; i < 6; ++i)
            QVERIFY(test::writeFile(path(QStringLiteral("drafts/稿/f%1.json").arg(i)), "checked"));
        QVERIFY(test::writeFile(path("drafts/稿/.vantor-tmp-0badcafe"), "a user's file"));
        QVERIFY(test::writeFile(path("bak/稿/deleted-from-draft.json"), "old"));
        const QList<RunRow> rows{row(1, QStringLiteral("稿"), path("drafts/稿"), path("bak"), true)};
        // The editor saves as soon as the deletion has begun.
        std::atomic<bool> saved{false};
        const QString draft = path("drafts/稿");
        const auto editor = [&] {
            if (saved || QDir(draft).entryList(QDir::Files | QDir::Hidden).size() >= 7)
                return;
            saved = true;
            test::writeFile(draft + QStringLiteral("/late.json"), "written during the move");
            for (int i = 0; i < 6; ++i) {
                const QString file = draft + QStringLiteral("/f%1.json").arg(i);
                if (QFile::exists(file))
                    test::writeFile(file, "changed during the move");
            }
        };
        const Finished done = backupRun(Kind::Move, rows, editor);
        QVERIFY(saved);
        QCOMPARE(test::readFile(draft + QStringLiteral("/late.json")), QByteArray("written during the move"));
        QCOMPARE(test::readFile(draft + QStringLiteral("/.vantor-tmp-0badcafe")), QByteArray("a user's file"));
        QVERIFY2(done.lines.filter(QStringLiteral("未移动:")).size() == 1, qPrintable(report(done)));
        for (const QString& line : done.lines)
            QVERIFY(!line.startsWith(QStringLiteral("移动:")));
        QCOMPARE(done.result.failed, 1);
        // Every file is somewhere whole: in the draft as changed, or in the backup as checked.
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("/f%1.json").arg(i);
            QCOMPARE(test::readFile(path("bak/稿") + name), QByteArray("checked"));
            if (QFile::exists(draft + name))
                QCOMPARE(test::readFile(draft + name), QByteArray("changed during the move"));
        }
        QVERIFY(!QFile::exists(path("bak/稿/deleted-from-draft.json")));
    }

    // A draft folder behind a link is never renamed (that moves the link): what it leads to is copied, checked and
    // deleted, and the link goes with it; the backup place holds the files, and a restore gives them back.
    void moveOfALinkedDraftMovesTheFiles()
    {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes a shortcut file on Windows, not a link that the file system follows");
#endif
        QVERIFY(test::writeFile(path("real/稿/draft_content.json"), "draft"));
        QVERIFY(QDir().mkpath(path("drafts")));
        QVERIFY(QFile::link(path("real/稿"), path("drafts/稿")));
        const QList<RunRow> rows{row(1, QStringLiteral("稿"), path("drafts/稿"), path("bak"), true)};
        const Finished moved = backupRun(Kind::Move, rows);
        QVERIFY2(moved.result.failed == 0, qPrintable(report(moved)));
        QVERIFY(!QFileInfo(path("bak/稿")).isSymLink());
        QCOMPARE(test::readFile(path("bak/稿/draft_content.json")), QByteArray("draft"));
        QVERIFY(!QFileInfo::exists(path("real/稿")));
        QVERIFY(!QFileInfo(path("drafts/稿")).isSymLink());
        backupRun(Kind::Restore, rows);
        QCOMPARE(test::readFile(path("drafts/稿/draft_content.json")), QByteArray("draft"));
    }

    // Smaller ones: a refused move makes nothing inside the draft; a folder name that ends in a blank is that
    // folder, not a trimmed other one; a folder that cannot be listed is counted once; a reverse sync from a copy
    // folder that holds no file leaves the draft whole.
    void smallerOnes()
    {
        QVERIFY(test::writeFile(path("drafts/稿/a.json"), "a"));
        Finished done = backupRun(Kind::Move, {row(1, QStringLiteral("稿"), path("drafts/稿"), path("drafts/稿/bak"), true)});
        QCOMPARE(done.lines.filter(QStringLiteral("未移动:")).size(), 1);
        QVERIFY(!QFile::exists(path("drafts/稿/bak")));
        QCOMPARE(done.result.failed, 1);

#ifndef Q_OS_WIN // Windows names cannot end in a blank
        QVERIFY(test::writeFile(path("drafts/空格 /a.json"), "blank"));
        done = syncRun({row(2, QStringLiteral("空格 "), path("drafts/空格 "), path("bak"), true)}, false);
        QVERIFY2(done.result.updated == 1, qPrintable(report(done)));
        QCOMPARE(test::readFile(path("bak/空格 /a.json")), QByteArray("blank"));
#endif

#ifndef Q_OS_WIN
        // A folder that cannot be listed (its path is longer than the system takes) is one failure, not one for the
        // count and another for the copy.
        QVERIFY(test::writeFile(path("deep/稿/a.json"), "a"));
        {
            int fd = ::open(QFile::encodeName(path("deep/稿")).constData(), O_RDONLY | O_DIRECTORY);
            const std::string part(200, 'd');
            for (int level = 0; fd >= 0 && level < 24; ++level) {
                ::mkdirat(fd, part.c_str(), 0755);
                const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
                ::close(fd);
                fd = next;
            }
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        done = backupRun(Kind::Backup, {row(4, QStringLiteral("稿"), path("deep/稿"), path("bk"), true)});
        QCOMPARE(done.result.failed, 1);
        QCOMPARE(done.lines.filter(QStringLiteral("读取目录失败")).size(), 1);
        QCOMPARE(test::readFile(path("bk/稿/a.json")), QByteArray("a"));
#endif

        QVERIFY(QDir().mkpath(path("empty/稿/sub")));
        done = syncRun({row(3, QStringLiteral("稿"), path("drafts/稿"), path("empty"), true)}, true);
        QCOMPARE(test::readFile(path("drafts/稿/a.json")), QByteArray("a"));
        QCOMPARE(done.result.deleted, 0);
        QCOMPARE(done.result.failed, 1);
    }
};

QTEST_GUILESS_MAIN(TestRunSafety)
#include "TestRunSafety.moc"
