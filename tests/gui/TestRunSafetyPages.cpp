// The window is as safe as vantor-cli: hostile and stale rows through the buttons of "同步..." and "备份..." — two
// drafts sharing one copy folder, a copy that is the draft itself, rows that are not well formed, a copy its draft
// does not hold — refuse with a line each, touch no file and keep their entries.
#include "RunPageFixture.h"

#include "projects/ProjectEntries.h"
#include "shell/MainWindow.h"
#include "store/Connection.h"
#include "store/Sql.h"
#include "transfer/BackupPage.h"
#include "transfer/SyncPage.h"

#include <QPushButton>
#include <QRegularExpression>

using namespace vantor;
using namespace vantor::test;

class TestRunSafetyPages : public QObject, RunPageFixture
{
    Q_OBJECT

public:
    TestRunSafetyPages()
        : RunPageFixture(ProjectType::Sync)
    {
    }

private:
    // Clicks `button` (every question answered Yes), waits for the run's end, and returns the lines it wrote.
    QStringList runButton(QPushButton* button)
    {
        m_answers = {QMessageBox::Yes, QMessageBox::Yes};
        const int from = lineCount();
        click(button);
        if (!waitForIdle())
            return {QStringLiteral("the run did not end")};
        return eventsSince(from);
    }

    // A row as a hand or an older version may have left it, ticked.
    void insertRaw(ProjectType type, const QString& name, const QString& source, const QString& target,
                   const QString& kind)
    {
        QVERIFY(ExecSql(*m_store,
                        QStringLiteral("INSERT INTO tb_draft_info (draft_name, draft_fold_path_src, %1, btype, ifdraft, "
                                       "ifcheck) VALUES (?, ?, ?, ?, ?, ?)")
                            .arg(QLatin1String(projectKind(type).targetColumn)),
                        {name, source, target, QString::fromUtf16(projectKind(type).btype), kind, true}));
    }

private slots:
    void init() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    void hostileRows_data() { addEngineRows(); }
    void hostileRows()
    {
        QFETCH(QString, engine);
        const QString connString = connectionStringFor(engine, m_data->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        QVERIFY(openMainWindow(connString));
        write("rootA/稿/a.txt", "A");
        write("rootB/稿/a.txt", "B");
        write("drafts/自/self.txt", "the draft itself");
        write("part/半/a.txt", "a");
        write("dst/半/a.txt", "a");
        write("dst/半/only-in-copy.txt", "the only copy");
        write("dst/other/kept.txt", "another draft's copy");
        for (ProjectType type : {ProjectType::Sync, ProjectType::Backup}) {
            for (const auto& [name, source, target] :
                 {std::tuple{"甲", "rootA/稿", "dst"}, {"乙", "rootB/稿", "dst"}, {"自", "drafts/自", "drafts"},
                  {"半", "part/半", "dst"}}) {
                QVERIFY(insertProjectEntry(*m_store, type, QString::fromUtf8(name), path(QString::fromUtf8(source)),
                                           path(QString::fromUtf8(target)), true));
            }
            insertRaw(type, QStringLiteral("相对"), path("rootA/稿"), QStringLiteral("relative"), draftEntryText());
            insertRaw(type, QStringLiteral("未知"), path("rootA/稿"), path("dst"), QStringLiteral("草稿 "));
            QVERIFY(setProjectChecks(*m_store, type, true));
        }
        const Snapshot before = snapshot(m_files->path());
        const QMap<qint64, bool> entries = storedEntries();

        SyncPage* sync = m_window->syncPage;
        BackupPage* backup = m_window->backupPage;
        // The deletions first: they touch nothing here.
        QStringList lines = runButton(sync->bsSkinButton55);
        lines << runButton(backup->bsSkinButton116);
        QString all = lines.join(u'\n');
        // Per run: 甲 and 乙 share dst/稿, and the two malformed rows: four refusals each; the copy that is the draft
        // and the copy its draft does not hold are kept.
        QCOMPARE(lines.filter(QStringLiteral("拒绝处理:")).size(), 2 * 4);
        QCOMPARE(lines.filter(QStringLiteral("未删除:")).size(), 2 * 2);
        QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^删除:"))).isEmpty(), qPrintable(all));
        const Snapshot after = snapshot(m_files->path());
        for (const QString& file : before.keys())
            QVERIFY2(after.value(file) == before.value(file), qPrintable(file + u'\n' + all));
        QCOMPARE(storedEntries(), entries);

        // The runs that copy refuse the same rows; the copy that is the draft is refused by the mirror and the copy.
        lines = runButton(backup->bsSkinButton132);
        lines << runButton(sync->btnExecute);
        lines << runButton(backup->bsSkinButton48);
        all = lines.join(u'\n');
        QCOMPARE(lines.filter(QStringLiteral("拒绝处理:")).size(), 3 * 4);
        QVERIFY2(lines.filter(QStringLiteral("未移动:") + path("drafts/自")).size() == 1, qPrintable(all));
        QCOMPARE(readFile(path("rootA/稿/a.txt")), "A");
        QCOMPARE(readFile(path("rootB/稿/a.txt")), "B");
        QCOMPARE(readFile(path("drafts/自/self.txt")), "the draft itself");
        QCOMPARE(readFile(path("dst/other/kept.txt")), "another draft's copy");
        QVERIFY(!QFileInfo::exists(path("dst/稿")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("relative")));
        QCOMPARE(storedEntries(), entries);
    }
};

QTEST_MAIN(TestRunSafetyPages)
#include "TestRunSafetyPages.moc"
