// The run controls of the page "备份..." through the real main window offscreen: the two backups, the restore, the
// deletion of the ticked backups and the move of draft folders, each through its button, with the files, the log
// pane and the store checked afterwards; the stop question, the refusal while another run is active, closing during
// a run and a store that cannot be read.
#include "RunPageFixture.h"

#include "projects/ProjectCreation.h"
#include "projects/ProjectLists.h"
#include "shell/TreeGrid.h"
#include "shell/VantorApplication.h"
#include "transfer/BackupPage.h"
#include "transfer/BackupRuns.h"
#include "transfer/SyncPage.h"
#include "transfer/SyncRuns.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <sys/stat.h>
#endif

using namespace vantor;
using namespace vantor::test;

namespace {

const QString kTo = QStringLiteral(" 到:");
const QString kBusy = QStringLiteral("有任务正在运行，请等待完成或先中断。");

QString failuresLine(int count)
{
    return QStringLiteral("有 %1 个文件(夹)处理失败，详见日志。").arg(count);
}

// Copies `from` to `to` (folders made) and gives both one last-write time, as a backup leaves them.
bool copyWithTime(const QString& from, const QString& to)
{
    if (!QDir().mkpath(QFileInfo(to).path()) || !QFile::copy(from, to))
        return false;
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QString& file : {from, to}) {
        QFile each(file);
        if (!each.open(QIODevice::ReadWrite) || !each.setFileTime(stamp, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

quint64 inodeOf(const QString& path)
{
#ifdef Q_OS_LINUX
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
#else
    Q_UNUSED(path);
    return 0;
#endif
}

} // namespace

class TestBackupPage : public QObject, RunPageFixture
{
    Q_OBJECT

public:
    TestBackupPage()
        : RunPageFixture(ProjectType::Backup)
    {
    }

private:
    BackupPage* m_page = nullptr;
    QString m_mount; // a tmpfs mounted by the test, unmounted in cleanup

    bool openWindow(const QString& connString = {})
    {
        if (!openMainWindow(connString.isEmpty() ? connectionStringFor(QStringLiteral("sqlite"), m_data->path())
                                                 : connString))
            return false;
        m_page = m_window->backupPage;
        m_runPage = m_page;
        return m_page && m_window->findChild<QPushButton*>(QStringLiteral("bsSkinButton48")) == m_page->bsSkinButton48;
    }

    QPushButton* button(const QString& name) const { return m_window->pageBackup->findChild<QPushButton*>(name); }

    // With a trailing separator, as the lines name folders.
    QString folder(const QString& relative) const { return path(relative) + QDir::separator(); }
    QString folder(const char* relative) const { return folder(QString::fromUtf8(relative)); }

    // Clicks `name` (answering its confirmation Yes), waits for the run's end, and returns the lines it wrote.
    QStringList runButton(const QString& name)
    {
        m_answers = {QMessageBox::Yes};
        const int from = lineCount();
        click(button(name));
        if (!waitForIdle())
            return {QStringLiteral("the run did not end")};
        return linesSince(from);
    }

    void showBackupPage()
    {
        m_window->bsSkinPageControl9->setCurrentWidget(m_window->pageBackup);
    }

private slots:
    void init() { initFixture(); }
    void cleanup()
    {
#ifdef Q_OS_LINUX
        if (!m_mount.isEmpty())
            ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
#endif
        m_mount.clear();
        cleanupFixture();
    }

    // The five buttons and the bar below the list, by name and caption; the bar's timer idle.
    void controls()
    {
        QVERIFY(openWindow());
        showBackupPage();
        const QWidget* grid = m_window->projectLists->NextGrid4;
        const QList<QPair<const char*, QString>> named = {
            {"bsSkinButton48", QStringLiteral("批量备份【覆盖】")},
            {"bsSkinButton53", QStringLiteral("批量备份【不覆盖】")},
            {"bsSkinButton52", QStringLiteral("批量还原")},
            {"bsSkinButton116", QStringLiteral("删除勾选的备份后数据")},
            {"bsSkinButton132", QStringLiteral("移动源草稿到目标路径【不动媒体文件】")},
            {"ProgressBar5", QString()}};
        for (const auto& [name, text] : named) {
            const QWidget* control = m_window->pageBackup->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(control && control->isVisible(), name);
            QVERIFY2(control->y() > grid->geometry().bottom(), name);
            if (const auto* pushButton = qobject_cast<const QPushButton*>(control))
                QCOMPARE(pushButton->text(), text);
        }
        QVERIFY(m_page->progressTimer->interval() >= 100 && m_page->progressTimer->interval() <= 250);
        QVERIFY(!m_page->progressTimer->isActive());
    }

    void backups_data() { addEngineRows(); }

    // A backup with overwrite copies every ticked draft folder (hidden and read-only subfolders too) into the folder
    // named like it in its backup folder, and every media file; two drafts of one folder name, which would share one
    // backup folder, are refused (a line and a failure each); a draft
    // folder that is gone gets no line but its media do; a media file deleted since is its line and a failure line.
    // Without overwrite nothing is copied and every line is written again. With overwrite again, a read-only
    // backup file is replaced (on Linux the copy is renamed over it), and one that cannot be replaced is a failure.
    void backups()
    {
        QFETCH(QString, engine);
        const QString connString = connectionStringFor(engine, m_data->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        QVERIFY(openWindow(connString));
        write("src/alpha/a.txt", "a");
        write("src/alpha/sub/b.bin", QByteArray(70000, 'x'));
        write("src/alpha/.hidden/h.txt", "hidden");
        write("src/alpha/locked/r.txt", "read-only folder");
        write("src/x/same/one.txt", "one");
        write("src/y/same/two.txt", "two");
        write("media/clip.mp4", "clip");
        write("media/kept.mp4", "kept");
        write("media/zeta.mp4", "zeta");
        QVERIFY(QFile::setPermissions(path("src/alpha/locked"), QFile::ReadOwner | QFile::ExeOwner));
        addProject("alpha", "src/alpha", "dst", {"media/clip.mp4", "media/deleted.mp4"});
        addProject("gone", "src/gone", "dst", {"media/kept.mp4"});
        addProject("same1", "src/x/same", "dst");
        addProject("same2", "src/y/same", "dst");
        addProject("zeta", "src/alpha", "dst-unticked", {"media/zeta.mp4"}, false);

        const auto expectedLines = [&](const QString& label) {
            return QStringList{label + folder("src/alpha") + kTo + folder("dst/alpha"),
                               label + path("media/clip.mp4") + kTo + path("dst/media/clip.mp4"),
                               label + path("media/deleted.mp4") + kTo + path("dst/media/deleted.mp4"),
                               label + path("media/kept.mp4") + kTo + path("dst/media/kept.mp4")};
        };
        // The two drafts that share dst/same, refused before anything is copied.
        const auto takeRefusals = [](QStringList& all) {
            const QStringList refusals = all.filter(QRegularExpression(QStringLiteral("^拒绝处理:same[12] ")));
            all.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("拒绝处理:same")); });
            return refusals;
        };
        // The failures of the engine, one line each, taken out of `lines`.
        const auto takeFailures = [](QStringList& all) {
            const QStringList failures = all.filter(QRegularExpression(QStringLiteral("^复制失败: ")));
            all.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("复制失败: ")); });
            return failures;
        };
        QStringList lines = runButton(QStringLiteral("bsSkinButton48"));
        QCOMPARE(m_boxes.size(), 0); // a backup asks nothing
        QCOMPARE(takeRefusals(lines).size(), 2);
        QStringList failures = takeFailures(lines);
        QCOMPARE(failures.size(), 1);
        QVERIFY2(
            failures[0].startsWith(QStringLiteral("复制失败: ") + path("media/deleted.mp4") + QStringLiteral(": ")),
            qPrintable(failures[0]));
        QCOMPARE(lines, expectedLines(QStringLiteral("备份【覆盖】:"))
                            << QStringLiteral("完成备份!") << failuresLine(3));
        QCOMPARE(snapshot(path("dst/alpha")), snapshot(path("src/alpha")));
        QVERIFY(!QFileInfo::exists(path("dst/same")));
        QCOMPARE(snapshot(path("dst/media")).keys(),
                 QStringList({QStringLiteral("clip.mp4"), QStringLiteral("kept.mp4")}));
        QVERIFY(!QFileInfo::exists(path("dst-unticked")));
        QVERIFY(!hasTemporaryFiles(path("dst")));
        QCOMPARE(m_page->ProgressBar5->value(), m_page->ProgressBar5->maximum());

        // Without overwrite: changed drafts and media leave the backups as they are.
        write("src/alpha/a.txt", "a, changed");
        write("media/clip.mp4", "clip, changed");
        const Snapshot backups = snapshot(path("dst"));
        lines = runButton(QStringLiteral("bsSkinButton53"));
        QCOMPARE(takeRefusals(lines).size(), 2);
        QCOMPARE(takeFailures(lines).size(), 1);
        QCOMPARE(lines, expectedLines(QStringLiteral("备份【不覆盖】:"))
                            << QStringLiteral("完成备份!") << failuresLine(3));
        QCOMPARE(snapshot(path("dst")), backups);

        // Overwrite once more: a read-only backup file is replaced; an immutable one is a failure with its reason.
        QVERIFY(QFile::setPermissions(path("dst/alpha/a.txt"), QFile::ReadOwner));
        const bool immutable = setImmutable(path("dst/media/clip.mp4"), true);
        if (immutable)
            m_immutable << path("dst/media/clip.mp4");
        lines = runButton(QStringLiteral("bsSkinButton48"));
        QCOMPARE(readFile(path("dst/alpha/a.txt")), "a, changed");
        QVERIFY(!hasTemporaryFiles(path("dst")));
        takeRefusals(lines);
        failures = takeFailures(lines);
        QCOMPARE(lines, expectedLines(QStringLiteral("备份【覆盖】:"))
                            << QStringLiteral("完成备份!") << failuresLine(immutable ? 4 : 3));
        if (immutable) {
            QCOMPARE(readFile(path("dst/media/clip.mp4")), "clip");
            // The failure names the media file, the copy's source.
            QCOMPARE(failures.size(), 2);
            QVERIFY2(failures.filter(path("media/clip.mp4") + QStringLiteral(": ")).size() == 1,
                     qPrintable(failures.join(QLatin1Char('\n'))));
        }
    }

    // The restore asks first (No: nothing); Yes copies the backups over the drafts, making a removed draft folder
    // again; files of a draft that its backup lacks stay; a media copy goes back over the media file.
    void restore()
    {
        QVERIFY(openWindow());
        write("dst/alpha/a.txt", "backup");
        write("dst/alpha/sub/b.txt", "backup");
        write("dst/beta/b.txt", "backup");
        write("src/beta/b.txt", "draft");
        write("src/beta/only-in-draft.txt", "draft");
        write("dst/media/clip.mp4", "backup clip");
        write("media/clip.mp4", "clip");
        addProject("alpha", "src/alpha", "dst", {"media/clip.mp4"});
        addProject("beta", "src/beta", "dst");

        m_answers = {QMessageBox::No};
        const int from = lineCount();
        click(m_page->bsSkinButton52);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, BackupRuns::question(BackupRuns::Kind::Restore));
        QVERIFY(m_boxes[0].text.startsWith(
            QStringLiteral("您在使用恢复已经备份的数据\n\n将使用已经备份的数据,覆盖你的源数据?")));
        QCOMPARE(m_boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(m_boxes[0].defaultButton, QMessageBox::No);
        QVERIFY(!TransferRun::anyActive());
        QCOMPARE(lineCount(), from);
        QVERIFY(!QFileInfo::exists(path("src/alpha")));

        QCOMPARE(
            runButton(QStringLiteral("bsSkinButton52")),
            QStringList({QStringLiteral("备份恢复:") + folder("dst/alpha") + kTo + folder("src/alpha"),
                         QStringLiteral("备份【覆盖】:") + path("dst/media/clip.mp4") + kTo + path("media/clip.mp4"),
                         QStringLiteral("备份恢复:") + folder("dst/beta") + kTo + folder("src/beta"),
                         QStringLiteral("完成批量恢复!")}));
        QCOMPARE(snapshot(path("src/alpha")), snapshot(path("dst/alpha")));
        QCOMPARE(readFile(path("src/beta/b.txt")), "backup");
        QCOMPARE(readFile(path("src/beta/only-in-draft.txt")), "draft");
        QCOMPARE(readFile(path("media/clip.mp4")), "backup clip");
    }

    void deletion_data() { addEngineRows(); }

    // After its question, the backups of the ticked entries go and so do their rows; a missing backup is a line and
    // its row goes; a backup whose draft folder is gone is the only copy: kept, with its row, and a failure. Drafts
    // and unticked projects are never touched; the list shows what is left.
    void deletion()
    {
        QFETCH(QString, engine);
        const QString connString = connectionStringFor(engine, m_data->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        QVERIFY(openWindow(connString));
        for (const char* draft : {"present", "missing", "unticked"})
            write(QStringLiteral("src/%1/f.txt").arg(QLatin1String(draft)), "draft");
        write("src/present/sub/g.txt", "draft");
        write("media/clip.mp4", "clip");
        // Backups as a backup leaves them: the same bytes and times as their drafts.
        for (const char* copy : {"present/f.txt", "present/sub/g.txt", "unticked/f.txt"})
            QVERIFY(copyWithTime(path(QStringLiteral("src/%1").arg(QLatin1String(copy))),
                                 path(QStringLiteral("dst/%1").arg(QLatin1String(copy)))));
        QVERIFY(copyWithTime(path("media/clip.mp4"), path("dst/media/clip.mp4")));
        write("dst/only/f.txt", "backup");
        addProject("missing", "src/missing", "dst");
        const QList<qint64> only = addProject("only", "src/only", "dst");
        addProject("present", "src/present", "dst", {"media/clip.mp4"});
        const QList<qint64> unticked = addProject("unticked", "src/unticked", "dst", {}, false);
        const Snapshot drafts = snapshot(path("src"));
        showBackupPage();
        QCOMPARE(m_window->projectLists->NextGrid4->rowCount(), 5);

        m_answers = {QMessageBox::No};
        click(m_page->bsSkinButton116);
        QCOMPARE(boxTexts(), QStringList{BackupRuns::question(BackupRuns::Kind::Deletion)});
        QVERIFY(m_boxes[0].text.startsWith(
            QStringLiteral("【使用本功能可能会被杀毒软件列为不安全，请把本软件加入白名单！！！】\n\n"
                           "您在使用【删除备份后的数据】功能")));
        QCOMPARE(m_boxes[0].defaultButton, QMessageBox::No);
        QVERIFY(!TransferRun::anyActive());
        QCOMPARE(storedEntries().size(), 5);

        QCOMPARE(runButton(QStringLiteral("bsSkinButton116")),
                 QStringList({folder("dst/missing") + QStringLiteral("目录或文件不存在!"),
                              QStringLiteral("删除:") + folder("dst/missing"),
                              QStringLiteral("未删除:") + folder("dst/only") + QStringLiteral(" 源数据已不存在"),
                              QStringLiteral("删除:") + folder("dst/present"),
                              QStringLiteral("删除:") + path("dst/media/clip.mp4"),
                              QStringLiteral("已从列表中移除 3 个目标数据已删除的项目。"),
                              QStringLiteral("完成批量删除勾选的备份后数据!"), failuresLine(1)}));
        QVERIFY(!QFileInfo::exists(path("dst/present")));
        QVERIFY(!QFileInfo::exists(path("dst/media/clip.mp4")));
        QCOMPARE(snapshot(path("dst/only")).size(), 1);
        QCOMPARE(snapshot(path("dst/unticked")).size(), 1);
        QCOMPARE(snapshot(path("src")), drafts);
        QCOMPARE(storedEntries(), (QMap<qint64, bool>{{only[0], true}, {unticked[0], false}}));
        QCOMPARE(m_window->projectLists->NextGrid4->rowCount(), 2);
        QCOMPARE(m_page->ProgressBar5->value(), m_page->ProgressBar5->maximum());
    }

    void moveOnOneFileSystem_data() { addEngineRows(); }

    // After its question: a draft whose backup folder does not exist yet is renamed there (its files keep their
    // inodes); one whose backup folder exists is mirrored onto it (what the draft no longer has goes from the
    // backup), checked and then removed. Media files stay, and
    // the entries still name the old draft folders.
    void moveOnOneFileSystem()
    {
        QFETCH(QString, engine);
        const QString connString = connectionStringFor(engine, m_data->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        QVERIFY(openWindow(connString));
        write("src/a/a.txt", "a");
        write("src/a/sub/s.txt", "s");
        write("src/b/b.txt", "b, newer");
        write("dst/b/b.txt", "b, older");
        write("dst/b/only-in-backup.txt", "kept");
        write("media/clip.mp4", "clip");
        addProject("a", "src/a", "dst", {"media/clip.mp4"});
        addProject("b", "src/b", "dst");
        const Snapshot draftA = snapshot(path("src/a"));
        const Snapshot draftB = snapshot(path("src/b"));
        const quint64 inode = inodeOf(path("src/a/a.txt"));
        const QMap<qint64, bool> entries = storedEntries();

        m_answers = {QMessageBox::No};
        click(m_page->bsSkinButton132);
        QCOMPARE(boxTexts(), QStringList{BackupRuns::question(BackupRuns::Kind::Move)});
        QCOMPARE(m_boxes[0].defaultButton, QMessageBox::No);
        QVERIFY(QFileInfo::exists(path("src/a")));

        QStringList lines = runButton(QStringLiteral("bsSkinButton132"));
        QCOMPARE(lines.takeLast(), QStringLiteral("完成移动!"));
        lines.sort(); // the move's order among drafts is the store's
        QCOMPARE(lines, QStringList({QStringLiteral("移动:") + folder("src/a") + kTo + folder("dst/a"),
                                     QStringLiteral("移动:") + folder("src/b") + kTo + folder("dst/b")}));
        QVERIFY(!QFileInfo::exists(path("src/a")));
        QVERIFY(!QFileInfo::exists(path("src/b")));
        QCOMPARE(snapshot(path("dst/a")), draftA);
        QCOMPARE(inodeOf(path("dst/a/a.txt")), inode);
        QCOMPARE(snapshot(path("dst/b")), draftB);
        QCOMPARE(readFile(path("media/clip.mp4")), "clip");
        QVERIFY(!QFileInfo::exists(path("dst/media")));
        QCOMPARE(storedEntries(), entries);
    }

    // To another file system the draft is copied, checked and then removed; the copy keeps bytes and times.
    void moveToAnotherFileSystem()
    {
#ifdef Q_OS_LINUX
        QVERIFY(openWindow());
        QVERIFY(QDir().mkpath(path("other")));
        if (::mount("tmpfs", QFile::encodeName(path("other")).constData(), "tmpfs", 0, "size=16m") != 0)
            QSKIP("a tmpfs cannot be mounted here (needs root)");
        m_mount = path("other");
        write("src/a/a.txt", "a");
        write("src/a/sub/big.bin", QByteArray(5 << 20, 'x'));
        addProject("a", "src/a", "other/dst");
        const Snapshot draft = snapshot(path("src/a"));
        QCOMPARE(runButton(QStringLiteral("bsSkinButton132")),
                 QStringList({QStringLiteral("移动:") + folder("src/a") + kTo + folder("other/dst/a"),
                              QStringLiteral("完成移动!")}));
        QVERIFY(!QFileInfo::exists(path("src/a")));
        QCOMPARE(snapshot(path("other/dst/a")), draft);
#else
        QSKIP("mounts a tmpfs");
#endif
    }

    // A file the copy cannot take (a FIFO, which the engine never opens) keeps the whole draft where it is, with
    // the failure and the reason; the next draft is moved all the same.
    void moveKeepsADraftThatDidNotCopyWhole()
    {
#ifdef Q_OS_LINUX
        QVERIFY(openWindow());
        write("src/a/a.txt", "a");
        write("src/b/b.txt", "b");
        QVERIFY(::mkfifo(QFile::encodeName(path("src/a/pipe")).constData(), 0644) == 0);
        QVERIFY(QDir().mkpath(path("dst/a"))); // an existing backup folder: copied, not renamed
        addProject("a", "src/a", "dst");
        addProject("b", "src/b", "dst");
        QStringList lines = runButton(QStringLiteral("bsSkinButton132"));
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines.removeIf([this](const QString& line) {
            return line.startsWith(QStringLiteral("复制失败: ") + path("src/a/pipe") + QStringLiteral(": "));
        }) == 1,
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(lines.takeLast(), failuresLine(2)); // the FIFO and the draft kept
        QCOMPARE(lines.takeLast(), QStringLiteral("完成移动!"));
        lines.sort();
        QCOMPARE(lines, QStringList({QStringLiteral("未移动:") + folder("src/a") + QStringLiteral(" 有文件未能复制"),
                                     QStringLiteral("移动:") + folder("src/b") + kTo + folder("dst/b")}));
        QVERIFY(QFileInfo(path("src/a/pipe")).exists());
        QCOMPARE(readFile(path("src/a/a.txt")), "a");
        QVERIFY(!QFileInfo::exists(path("src/b")));
#else
        QSKIP("needs a FIFO");
#endif
    }

    void onlyTheFinalLine_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("mediaTicked");
        QTest::addColumn<QString>("line");
        QTest::newRow("backup") << "bsSkinButton48" << false << "完成备份!";
        QTest::newRow("backup, keeping") << "bsSkinButton53" << false << "完成备份!";
        QTest::newRow("restore") << "bsSkinButton52" << false << "完成批量恢复!";
        QTest::newRow("deletion") << "bsSkinButton116" << false << "完成批量删除勾选的备份后数据!";
        QTest::newRow("move") << "bsSkinButton132" << false << "完成移动!";
        QTest::newRow("move, a media entry alone") << "bsSkinButton132" << true << "完成移动!";
    }

    // Nothing ticked (said first), or a media entry alone in a move: the run writes its final line and changes
    // nothing.
    void onlyTheFinalLine()
    {
        QFETCH(QString, button);
        QFETCH(bool, mediaTicked);
        QFETCH(QString, line);
        QVERIFY(openWindow());
        write("src/a/a.txt", "a");
        write("dst/a/a.txt", "backup");
        write("media/clip.mp4", "clip");
        write("dst/media/clip.mp4", "backup clip");
        const QList<qint64> ids = addProject("a", "src/a", "dst", {"media/clip.mp4"}, false);
        if (mediaTicked)
            QVERIFY(setEntryCheck(*m_store, ids[1], true));
        const Snapshot files = snapshot(m_files->path());
        QCOMPARE(runButton(button),
                 mediaTicked ? QStringList{line} : QStringList({QStringLiteral("没有勾选的项目。"), line}));
        QCOMPARE(snapshot(m_files->path()), files);
        QCOMPARE(storedEntries().size(), 2);
    }

    void stopInsideALargeFile_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    // Any button of the page during its run asks the stop question. Yes ends the run within the large file (no
    // partial file, no temporary file, the next draft not begun), says so and what was done in the final line, and
    // puts the bar and the clock back; No lets it end. The bar counts the draft's bytes.
    void stopInsideALargeFile()
    {
        QFETCH(bool, stop);
        QVERIFY(openWindow());
        makeLargeFileProjects();
        const int from = lineCount();
        click(m_page->bsSkinButton48);
        QTRY_VERIFY(m_gateReached);
        QVERIFY(m_page->progressTimer->isActive());
        QTRY_COMPARE(m_page->ProgressBar5->maximum(), 12 << 20); // the draft's one file, in bytes
        QTRY_VERIFY2(m_page->lblBackupTime->text().startsWith(QStringLiteral("已用 ")),
                     qPrintable(m_page->lblBackupTime->text()));

        m_answers = {stop ? QMessageBox::Yes : QMessageBox::No};
        click(m_page->bsSkinButton132); // not a move: the stop question
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, QStringLiteral("是否中断处理？"));
        QCOMPARE(m_boxes[0].caption, QStringLiteral("提示"));
        QCOMPARE(m_boxes[0].defaultButton, QMessageBox::Yes);
        if (!stop)
            m_gateOpen = true;
        QVERIFY(waitForIdle());
        QVERIFY(!m_page->progressTimer->isActive());
        QVERIFY(!hasTemporaryFiles(path("dst")));
        const QString bigLine = QStringLiteral("备份【覆盖】:") + folder("src/a-big") + kTo + folder("dst/a-big");
        if (stop) {
            QCOMPARE(linesSince(from),
                     QStringList({bigLine, QStringLiteral("备份已中断：已更新文件 0 个，删除旧文件(夹) 0 个。")}));
            QCOMPARE(m_page->ProgressBar5->value(), 0);
            QCOMPARE(m_page->lblBackupTime->text(), QStringLiteral("已用 0:00:00 剩余 0:00:00"));
            QVERIFY(!QFileInfo::exists(path("dst/a-big/big.bin")));
            QVERIFY(!QFileInfo::exists(path("dst/b-small")));
        } else {
            QCOMPARE(linesSince(from),
                     QStringList({bigLine,
                                  QStringLiteral("备份【覆盖】:") + folder("src/b-small") + kTo + folder("dst/b-small"),
                                  QStringLiteral("完成备份!")}));
            QCOMPARE(snapshot(path("dst/a-big")), snapshot(path("src/a-big")));
            QCOMPARE(m_page->ProgressBar5->value(), m_page->ProgressBar5->maximum());
        }
        QVERIFY(QFileInfo::exists(path("src/a-big/big.bin")));
    }

    // While this page's run goes on, the sync page and project creation refuse; while another owner's run goes on,
    // every button of this page refuses. Closing with Yes to the stop question stops this page's run and waits.
    void refusalsAndClosingDuringARun()
    {
        QVERIFY(openWindow());
        write("src/a/a.txt", "a");
        addProject("a", "src/a", "dst");
        holdRunWhen([](transfer::SyncEngine&) { return true; });
        const int from = lineCount();
        click(m_page->bsSkinButton53);
        QTRY_VERIFY(m_gateReached);
        click(m_window->syncPage->btnExecute);
        click(m_window->syncPage->bsSkinButton55);
        click(m_window->projectCreation->bsSkinButton133);
        QCOMPARE(boxTexts(), QStringList(3, kBusy));

        m_answers = {QMessageBox::Yes};
        m_window->PopupMenu1->findChild<QAction*>(QStringLiteral("Exit1"))->trigger();
        QCOMPARE(m_exits, QList<int>{0});
        QVERIFY(!TransferRun::anyActive());
        QCOMPARE(m_boxes.last().text, SyncRuns::quitQuestion());
        QCOMPARE(linesSince(from).last(), QStringLiteral("备份已中断：已更新文件 0 个，删除旧文件(夹) 0 个。"));

        // Another owner's run: a refusal from every button, nothing asked.
        TransferRun other;
        std::atomic<bool> release{false};
        QVERIFY(other.start([&release](RunContext&) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return RunResult{};
        }));
        m_boxes.clear();
        for (QPushButton* each : {m_page->bsSkinButton48, m_page->bsSkinButton53, m_page->bsSkinButton52,
                                  m_page->bsSkinButton116, m_page->bsSkinButton132})
            click(each);
        QCOMPARE(boxTexts(), QStringList(5, kBusy));
        release = true;
        QVERIFY(waitForIdle());
    }

    // A store that cannot be read ends the click before the first row, with one line that says why.
    void unreadableStore()
    {
        QVERIFY(openWindow());
        write("src/a/a.txt", "a");
        addProject("a", "src/a", "dst");
        QVERIFY(ExecSql(*m_store, QStringLiteral("DROP TABLE tb_draft_info")));
        const int from = lineCount();
        click(m_page->bsSkinButton48);
        QVERIFY(!TransferRun::anyActive());
        const QStringList lines = linesSince(from);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("读取勾选的备份项目失败: ")) && lines[0].size() > 14,
                 qPrintable(lines[0]));
        QVERIFY(!QFileInfo::exists(path("dst")));
    }
};

int main(int argc, char** argv)
{
    VantorApplication app(argc, argv);
    TestBackupPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestBackupPage.moc"
