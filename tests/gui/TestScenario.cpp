// A whole draft's life through the real window offscreen, on each store: the demo library entered from "开始", its
// drafts ticked and turned into sync and backup projects in two target folders, then the batch sync, a sync of
// changes, a reverse sync, a backup with overwrite, a restore of a deleted draft folder, a move of a draft and the
// deletion of the backups and sync copies. Clicks and keys reach the controls; the questions and the folder chooser
// are answered through the window's seams. After each step the file trees (names, bytes, last-write times), the
// entries of tb_draft_info and the log lines are what the user expects.
#include "RunPageFixture.h"

#include "catalogue/DraftCatalogue.h"
#include "catalogue/DraftLocation.h"
#include "cli/DemoTree.h"
#include "projects/ProjectCreation.h"
#include "projects/ProjectLists.h"
#include "shell/TreeGrid.h"
#include "shell/VantorApplication.h"
#include "store/Sql.h"
#include "transfer/BackupPage.h"
#include "transfer/SyncPage.h"

#include <QHeaderView>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

using namespace vantor;
using namespace vantor::test;

namespace {

// One entry of tb_draft_info as the scenario follows it.
struct Entry
{
    QString name;
    QString source;
    QString copy; // the draft folder's copy (target folder + folder name), or the media file's copy
    bool draft = false;
    bool ticked = false;
};

} // namespace

class TestScenario : public QObject, RunPageFixture
{
    Q_OBJECT

public:
    TestScenario()
        : RunPageFixture(ProjectType::Sync)
    {
    }

private:
    std::unique_ptr<QTemporaryDir> m_home; // the editor's user-data folder, with the demo library
    QString m_root;       // the draft root
    QString m_syncTarget;
    QString m_backupTarget;

    DraftCatalogue* catalogue() const { return m_window->draftCatalogue; }

    // A real click on the tab of `page` in the window's page control.
    void showPage(QWidget* page)
    {
        QTabWidget* tabs = m_window->bsSkinPageControl9;
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(page)).center());
        QCOMPARE(tabs->currentWidget(), page);
    }

    // A real click on the header of `column`.
    static void clickHeader(TreeGrid* grid, int column)
    {
        QHeaderView* header = grid->header();
        const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, section.center());
    }

    // A real click on the check box of `row`, scrolled into view.
    static void clickBox(TreeGrid* grid, int column, int row)
    {
        grid->scrollTo(grid->indexAt(grid->cellRect(column, row).center()));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->checkBoxRect(column, row).center());
    }

    static int rowNamed(const TreeGrid* grid, int column, const QString& name)
    {
        for (int row = 0; row < grid->rowCount(); ++row)
            if (grid->cellText(column, row) == name)
                return row;
        return -1;
    }

    // `page` shown and every entry of its list ticked by a click on the check column's header: the stored entries
    // of `type`, empty when any of them is not ticked.
    QList<Entry> tickAll(QWidget* page, TreeGrid* grid, ProjectType type)
    {
        showPage(page);
        clickHeader(grid, ProjectLists::ColCheck);
        const QList<Entry> list = entries(type);
        return std::all_of(list.begin(), list.end(), [](const Entry& e) { return e.ticked; }) ? list : QList<Entry>();
    }

    // The stored entries of `type`, in the list's order (draft name, the draft entry before its media entries).
    QList<Entry> entries(ProjectType type) const
    {
        QList<Entry> result;
        const ProjectKind& kind = projectKind(type);
        Dataset rows;
        const QString query = QStringLiteral("SELECT draft_name, draft_fold_path_src, %1 AS target, ifdraft, ifcheck "
                                             "FROM tb_draft_info WHERE btype = ? ORDER BY draft_name, id")
                                  .arg(QLatin1String(kind.targetColumn));
        if (!OpenQuery(*m_store, rows, query, {QString::fromUtf16(kind.btype)}))
            return result;
        for (int row = 0; row < rows.recordCount(); ++row) {
            Entry entry;
            entry.name = rows.text(row, QStringLiteral("draft_name"));
            entry.source = rows.text(row, QStringLiteral("draft_fold_path_src"));
            entry.draft = rows.text(row, QStringLiteral("ifdraft")) == draftEntryText();
            const QString target = rows.text(row, QStringLiteral("target"));
            entry.copy = entry.draft
                             ? QDir::toNativeSeparators(QDir(target).filePath(QFileInfo(entry.source).fileName()))
                             : target;
            entry.ticked = sqlBool(rows.value(row, QStringLiteral("ifcheck")));
            result << entry;
        }
        return result;
    }

    // Every entry's copy holds its source: the same files with the same bytes and times.
    static bool copiesMatch(const QList<Entry>& list, QString* why)
    {
        for (const Entry& entry : list) {
            const bool same = entry.draft ? snapshot(entry.source) == snapshot(entry.copy)
                                          : readFile(entry.source) == readFile(entry.copy)
                                                && QFileInfo(entry.source).lastModified()
                                                       == QFileInfo(entry.copy).lastModified();
            if (!same || !QFileInfo::exists(entry.copy)) {
                *why = entry.source + QStringLiteral(" ~ ") + entry.copy;
                return false;
            }
        }
        return true;
    }

    static bool hasLine(const QStringList& lines, const QString& start)
    {
        return std::any_of(lines.begin(), lines.end(), [&start](const QString& line) { return line.startsWith(start); });
    }

    QStringList draftFolders() const
    {
        return QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Clicks `button` with `answers` queued for its questions, waits for the run's end, and returns its lines.
    QStringList run(QPushButton* button, std::deque<QMessageBox::StandardButton> answers = {})
    {
        m_answers = std::move(answers);
        const int from = lineCount();
        click(button);
        if (!waitForIdle(60000))
            return {QStringLiteral("the run did not end")};
        return eventsSince(from);
    }

    // The batch of `button` (sync or backup projects) over the ticked drafts into `target`.
    QStringList makeProjects(QPushButton* button, const QString& target)
    {
        MessageBoxes::setFolderChooserForTesting([target](const QString&) { return std::optional<QString>(target); });
        m_answers = {QMessageBox::Yes};
        const int from = lineCount();
        click(button);
        const bool ended = QTest::qWaitFor([this] { return !m_window->projectCreation->isCreating(); }, 20000);
        MessageBoxes::setFolderChooserForTesting({});
        return ended ? eventsSince(from) : QStringList{QStringLiteral("the batch did not end")};
    }

private slots:
    void init()
    {
        initFixture();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        setUserDataPathForTesting(m_home->path()); // the editor's folder on every platform
        QCOMPARE(cli::runMakeDemo({m_home->path(), QStringLiteral("--drafts"), QStringLiteral("3"),
                                   QStringLiteral("--years"), QStringLiteral("1")}),
                 0);
        m_root = getbasedraftPath();
        QVERIFY(QFileInfo::exists(draftIndexPath(m_root)));
        m_syncTarget = path(QStringLiteral("sync"));
        m_backupTarget = path(QStringLiteral("backup"));
        QVERIFY(QDir().mkpath(m_syncTarget) && QDir().mkpath(m_backupTarget));
    }
    void cleanup()
    {
        cleanupFixture();
        m_home.reset();
        setUserDataPathForTesting({});
    }

    void aDraftsLife_data() { test::addEngineRows(); }
    void aDraftsLife()
    {
        QFETCH(QString, engine);
        const QString connString = connectionStringFor(engine, m_data->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        QVERIFY(openMainWindow(connString));
        m_runPage = m_window->syncPage;
        QString why;

        // "开始": the drafts page lists the three demo drafts.
        QTest::mouseClick(m_window->Image2, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([this] { return !catalogue()->isLoading(); }, 20000));
        QCOMPARE(m_window->bsSkinPageControl9->currentWidget(), m_window->pageDrafts);
        TreeGrid* drafts = catalogue()->NextGrid1;
        const QStringList folders = draftFolders();
        QCOMPARE(folders.size(), 3);
        QStringList listed;
        for (int row = 0; row < drafts->rowCount(); ++row)
            if (drafts->level(row) == 2)
                listed << QFileInfo(drafts->cellText(DraftCatalogue::ColFolder, row)).fileName();
        listed.sort();
        QCOMPARE(listed, folders);

        // Every draft ticked, then both batches into their targets: a draft entry and one per media file each.
        for (int row = 0; row < drafts->rowCount(); ++row)
            if (drafts->level(row) == 2)
                clickBox(drafts, DraftCatalogue::ColCheck, row);
        QStringList lines = makeProjects(m_window->projectCreation->bsSkinButton134, m_syncTarget);
        QVERIFY2(hasLine(lines, QStringLiteral("创建批量同步完成！共创建项目 3 个")), qPrintable(lines.join(u'\n')));
        lines = makeProjects(m_window->projectCreation->bsSkinButton133, m_backupTarget);
        QVERIFY2(hasLine(lines, QStringLiteral("创建批量备份完成！共创建项目 3 个")), qPrintable(lines.join(u'\n')));
        for (ProjectType type : {ProjectType::Sync, ProjectType::Backup}) {
            const QList<Entry> made = entries(type);
            QCOMPARE(std::count_if(made.begin(), made.end(), [](const Entry& e) { return e.draft; }), 3);
            QVERIFY(made.size() > 3); // the demo drafts use media files
            for (const Entry& entry : made) {
                QVERIFY(!entry.ticked);
                QVERIFY2(QFileInfo::exists(entry.source), qPrintable(entry.source));
                QVERIFY(entry.copy.startsWith(type == ProjectType::Sync ? m_syncTarget : m_backupTarget));
            }
        }

        // The sync page: every entry ticked by its header, then the batch sync copies every draft and media file.
        const QList<Entry> sync = tickAll(m_window->pageSync, m_window->projectLists->NextGrid3, ProjectType::Sync);
        QVERIFY(!sync.isEmpty());
        lines = run(m_window->syncPage->btnExecute);
        qsizetype files = 0;
        for (const Entry& entry : sync)
            files += entry.draft ? snapshot(entry.source).size() : 1;
        QVERIFY2(lines.contains(QStringLiteral("文件夹同步完成，共更新文件 %1 个，删除旧文件(夹) 0 个！").arg(files)),
                 qPrintable(lines.join(u'\n')));
        QVERIFY2(copiesMatch(sync, &why), qPrintable(why));

        // Changes in a draft: a file changed, one added, one deleted; the next sync moves those three alone.
        const Entry first = sync.first();
        QVERIFY(first.draft);
        const QString changed = QDir(first.source).filePath(QStringLiteral("draft_content.json"));
        const QString added = QDir(first.source).filePath(QStringLiteral("Resources/added.txt"));
        const QString removed = QDir(first.source).filePath(QStringLiteral("draft_cover.jpg"));
        QVERIFY(writeFile(changed, "{\"changed\":true}"));
        QVERIFY(writeFile(added, "added"));
        QVERIFY(QFile::remove(removed));
        lines = run(m_window->syncPage->btnExecute);
        QVERIFY2(lines.contains(QStringLiteral("文件夹同步完成，共更新文件 2 个，删除旧文件(夹) 1 个！")),
                 qPrintable(lines.join(u'\n')));
        QVERIFY2(copiesMatch(sync, &why), qPrintable(why));

        // A change in the copy goes back over the draft with the reverse sync.
        const QString inCopy = QDir(first.copy).filePath(QStringLiteral("draft_content.json"));
        QVERIFY(writeFile(inCopy, "{\"edited in the copy\":true}"));
        lines = run(m_window->syncPage->bsSkinButton18, {QMessageBox::Yes});
        QVERIFY2(hasLine(lines, QStringLiteral("文件夹同步完成，共更新文件 1 个，删除旧文件(夹) 0 个！")),
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(readFile(changed), QByteArray("{\"edited in the copy\":true}"));
        QVERIFY2(copiesMatch(sync, &why), qPrintable(why));

        // The backup page: every entry ticked, the backup with overwrite copies every draft and media file.
        TreeGrid* backupGrid = m_window->projectLists->NextGrid4;
        const QList<Entry> backup = tickAll(m_window->pageBackup, backupGrid, ProjectType::Backup);
        QVERIFY(!backup.isEmpty());
        lines = run(m_window->backupPage->bsSkinButton48);
        QVERIFY2(lines.contains(QStringLiteral("完成备份!")), qPrintable(lines.join(u'\n')));
        for (const Entry& entry : backup) {
            if (entry.draft)
                QVERIFY2(hasLine(lines, QStringLiteral("备份【覆盖】:") + entry.source), qPrintable(lines.join(u'\n')));
        }
        QVERIFY2(copiesMatch(backup, &why), qPrintable(why));

        // A draft folder deleted, then restored from its backup.
        const Entry lost = backup.first();
        const Snapshot before = snapshot(lost.source);
        QVERIFY(QDir(lost.source).removeRecursively());
        lines = run(m_window->backupPage->bsSkinButton52, {QMessageBox::Yes});
        QVERIFY2(lines.contains(QStringLiteral("完成批量恢复!")), qPrintable(lines.join(u'\n')));
        QCOMPARE(snapshot(lost.source), before);

        // One draft moved to its backup folder: only its draft entry ticked. The draft folder goes, the backup
        // holds it as it was; the draft's media stay.
        clickHeader(backupGrid, ProjectLists::ColCheck); // all cleared (the first row was ticked)
        const Entry moved = backup.last().draft ? backup.last() : *std::find_if(backup.rbegin(), backup.rend(),
                                                                                 [](const Entry& e) { return e.draft; });
        clickBox(backupGrid, ProjectLists::ColCheck, rowNamed(backupGrid, ProjectLists::ColSource, moved.source));
        const Snapshot movedBefore = snapshot(moved.source);
        lines = run(m_window->backupPage->bsSkinButton132, {QMessageBox::Yes});
        QVERIFY2(lines.contains(QStringLiteral("完成移动!")), qPrintable(lines.join(u'\n')));
        QVERIFY(!QFileInfo::exists(moved.source));
        QCOMPARE(snapshot(moved.copy), movedBefore);

        // The backups deleted: every one whose draft is there; the moved draft's backup is its only copy and stays
        // with its entry.
        clickHeader(backupGrid, ProjectLists::ColCheck); // the first row is not ticked: all ticked
        lines = run(m_window->backupPage->bsSkinButton116, {QMessageBox::Yes});
        QVERIFY2(lines.contains(QStringLiteral("完成批量删除勾选的备份后数据!")), qPrintable(lines.join(u'\n')));
        QVERIFY(QFileInfo::exists(moved.copy));
        for (const Entry& entry : backup) {
            if (entry.copy != moved.copy)
                QVERIFY2(!QFileInfo::exists(entry.copy), qPrintable(entry.copy));
        }
        // Its entry alone is left: the media of every draft are still there, so their backups went too.
        const QList<Entry> backupLeft = entries(ProjectType::Backup);
        QCOMPARE(backupLeft.size(), 1);
        QCOMPARE(backupLeft.first().copy, moved.copy);
        QVERIFY2(hasLine(lines, QStringLiteral("未删除:") + moved.copy), qPrintable(lines.join(u'\n')));

        // The sync copies deleted in the same way: the moved draft's copy stays, it is the draft's other copy.
        showPage(m_window->pageSync);
        lines = run(m_window->syncPage->bsSkinButton55, {QMessageBox::Yes});
        for (const Entry& entry : sync) {
            if (entry.source == moved.source)
                QVERIFY2(QFileInfo::exists(entry.copy), qPrintable(entry.copy));
            else if (!entry.draft || QFileInfo::exists(entry.source))
                QVERIFY2(!QFileInfo::exists(entry.copy), qPrintable(entry.copy + QLatin1Char('\n') + lines.join(u'\n')));
        }
        const QList<Entry> syncLeft = entries(ProjectType::Sync);
        QCOMPARE(syncLeft.size(), 1);
        QCOMPARE(syncLeft.first().source, moved.source);
        QVERIFY(!hasTemporaryFiles(m_syncTarget) && !hasTemporaryFiles(m_backupTarget) && !hasTemporaryFiles(m_root));
    }
};

int main(int argc, char** argv)
{
    VantorApplication app(argc, argv);
    TestScenario test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestScenario.moc"
