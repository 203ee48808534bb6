// Project creation through the real main window offscreen: the batch over ticked drafts with its refusals and
// lines, and the single dialogs opened from the draft list's pictures. The statements themselves are tested on
// both engines in core.ProjectEntries.
#include "BoxAnswers.h"
#include "TestSupport.h"

#include "catalogue/DraftCatalogue.h"
#include "catalogue/DraftIndex.h"
#include "projects/ProjectCreation.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/Settings.h"
#include "shell/TreeGrid.h"
#include "store/ConfiguredConnection.h"
#include "store/Connection.h"
#include "store/Schema.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <optional>

using namespace vantor;

namespace {

using Col = DraftCatalogue::Column;

// One row of tb_draft_info as text: name, source, backup target, sync target, btype, ifdraft.
using Entry = QStringList;

// A media file's path: absolute, with a drive and native separators on Windows (as the lines and entries show it).
QString media(const char* rest)
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\m\\") + QString::fromUtf8(rest);
#else
    return QStringLiteral("/m/") + QString::fromUtf8(rest);
#endif
}

} // namespace

class TestProjectCreation : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TempDataDir> m_data;
    QTemporaryDir m_files;
    std::unique_ptr<Connection> m_store;
    std::unique_ptr<MainWindow> m_window;
    ProjectCreation* m_creation = nullptr;
    TreeGrid* m_grid = nullptr;
    // Queued answers: the next box's button, the next folder choice (nothing = cancel). Every box shown is kept.
    std::deque<QMessageBox::StandardButton> m_buttons;
    std::deque<QString> m_folders; // a null text cancels
    QList<MessageRequest> m_boxes;
    QStringList m_starts; // where every folder chooser started

    QString path(const QString& relative) const { return QDir::toNativeSeparators(m_files.filePath(relative)); }
    // The tests' plain literals, read as UTF-8 like the sources.
    QString path(const char* relative) const { return path(QString::fromUtf8(relative)); }

    // A draft folder with a metadata file that lists `media` (no metadata file when `media` is null).
    void makeDraft(const QString& folder, const std::optional<QStringList>& media)
    {
        QVERIFY(QDir().mkpath(path(folder)));
        if (!media)
            return;
        QByteArray items;
        for (const QString& file : *media)
            items += (items.isEmpty() ? "" : ",")
                + ("{\"file_Path\":\"" + QDir::fromNativeSeparators(file).toUtf8() + "\"}"); // as the editor writes
        QVERIFY(test::writeFile(path(folder) + QStringLiteral("/draft_meta_info.json"),
                                "{\"draft_materials\":[{\"type\":0,\"value\":[" + items + "]}]}"));
    }

    // Lists the drafts in NextGrid1 under May 2024, in this order.
    void listDrafts(const QList<QPair<QString, QString>>& drafts)
    {
        const QChar sep = LocaleDateSeparator();
        const QString modified = QStringLiteral("2024") + sep + QStringLiteral("05") + sep + QStringLiteral("01 12:00:00");
        for (const auto& [name, folder] : drafts)
            QVERIFY(
                ExecSql(*m_store,
                        QStringLiteral(
                            "INSERT INTO draft_info (draft_name, draft_fold_path, pc_draft_modified) VALUES (?, ?, ?)"),
                        {name, folder, modified}));
        m_window->draftCatalogue->bsSkinButton17Click();
    }

    int rowOf(const QString& name) const
    {
        for (int row = 0; row < m_grid->rowCount(); ++row) {
            if (m_grid->cellText(Col::ColName, row) == name)
                return row;
        }
        return -1;
    }

    void tick(const QStringList& names)
    {
        for (const QString& name : names)
            m_grid->setCellChecked(Col::ColCheck, rowOf(name), true);
    }

    // The log pane's texts since `from` lines were there, oldest first, without their time stamps.
    QStringList linesSince(int from) const
    {
        QStringList lines;
        for (int i = m_window->log_listbox->count() - from - 1; i >= 0; --i) {
            const QString line = m_window->log_listbox->item(i)->text();
            lines << line.mid(line.indexOf(QLatin1String("  ")) + 2);
        }
        return lines;
    }
    int lineCount() const { return m_window->log_listbox->count(); }

    QList<Entry> entries() const
    {
        Dataset rows;
        QList<Entry> result;
        if (!OpenQuery(
                *m_store, rows,
                QStringLiteral(
                    "SELECT draft_name, draft_fold_path_src, bf_draft_fold_path, tb_draft_fold_path, btype, ifdraft "
                    "FROM tb_draft_info ORDER BY id")))
            return {{QStringLiteral("query failed")}};
        for (int i = 0; i < rows.recordCount(); ++i) {
            Entry entry;
            for (int c = 0; c < 6; ++c)
                entry << rows.record(i).value(c).toString();
            result << entry;
        }
        return result;
    }

    // Runs the batch of `button` answering Yes and choosing `target`.
    void runBatch(QPushButton* button, const QString& target)
    {
        m_buttons = {QMessageBox::Yes};
        m_folders = {target};
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(m_buttons.empty() && m_folders.empty());
        // Meanwhile the draft list is not loaded again (one writer of the store at a time).
        QVERIFY(!m_creation->isCreating() || !m_window->draftCatalogue->bsSkinButton27->isEnabled());
        // The entries are made on a worker; the window takes the lines and the end through its event loop.
        QTRY_VERIFY_WITH_TIMEOUT(!m_creation->isCreating(), 20000);
    }

    static bool isMediaTarget(const QString& text, const QString& target, const QString& extension)
    {
        const QString sep = QDir::separator();
        const QString prefix = target + sep + QStringLiteral("media") + sep;
        return text.startsWith(prefix) && text.size() == prefix.size() + 32 + extension.size()
            && text.endsWith(extension);
    }

private slots:
    void init()
    {
        m_data = std::make_unique<test::TempDataDir>();
        QVERIFY(m_data->isValid() && m_files.isValid());
        m_store = test::openFirstStore(*m_data, test::connectionStringFor(QStringLiteral("sqlite"), m_data->path()));
        QVERIFY(m_store);
        m_window = std::make_unique<MainWindow>(m_store.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_creation = m_window->projectCreation;
        m_grid = m_window->draftCatalogue->NextGrid1;
        m_boxes.clear();
        MessageBoxes::setHandlerForTesting(test::recordAndAnswer(m_boxes, m_buttons));
        m_starts.clear();
        MessageBoxes::setFolderChooserForTesting([this](const QString& start) -> std::optional<QString> {
            m_starts << start;
            if (m_folders.empty())
                return std::nullopt;
            const QString answer = m_folders.front();
            m_folders.pop_front();
            if (answer.isNull())
                return std::nullopt;
            return answer;
        });
    }

    void cleanup()
    {
        MessageBoxes::setHandlerForTesting({});
        MessageBoxes::setFolderChooserForTesting({});
        m_window.reset();
        m_store.reset();
        m_data.reset();
    }

    void batchCreatesEntriesAndLines()
    {
        const QString bak = path("bak");
        QVERIFY(QDir().mkpath(bak));
        makeDraft(QStringLiteral("drafts/jia"), QStringList{media("clip.mp4"), media("clip.mp4"), media("voice")});
        makeDraft(QStringLiteral("drafts/it's"), QStringList{});
        makeDraft(QStringLiteral("drafts/broken"), std::nullopt);
        makeDraft(QStringLiteral("drafts/after"), QStringList{media("last.png")});
        makeDraft(QStringLiteral("bak/inside"), QStringList{});
        listDrafts({{QStringLiteral("甲"), path("drafts/jia")},
                    {QStringLiteral("O'Brien"), path("drafts/it's")},
                    {QStringLiteral("broken"), path("drafts/broken")},
                    {QStringLiteral("after"), path("drafts/after")},
                    {QStringLiteral("inside"), path("bak/inside")},
                    {QStringLiteral("gone"), path("drafts/gone")},
                    {QStringLiteral("unticked"), path("drafts/jia")}});
        tick({QStringLiteral("甲"), QStringLiteral("O'Brien"), QStringLiteral("broken"), QStringLiteral("after"),
              QStringLiteral("inside"), QStringLiteral("gone"), QStringLiteral("5月")});

        int from = lineCount();
        runBatch(m_creation->bsSkinButton134, bak);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].text.startsWith(QStringLiteral("您在使用创建批量同步功能")));
        // The bar counts the ticked drafts with a folder (the month row has none).
        QCOMPARE(m_window->draftCatalogue->ProgressBar6->maximum(), 6);
        QCOMPARE(m_window->draftCatalogue->ProgressBar6->value(), 6);
        QStringList lines = linesSince(from);
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines.mid(0, 4), QStringList({QStringLiteral("甲:这个同步方案,已经创建成功!"),
                                               media("clip.mp4:这个文件同步方案,已经创建成功!"),
                                               media("clip.mp4:这个文件同步方案,已经创建成功!"),
                                               media("voice:这个文件同步方案,已经创建成功!")}));
        QCOMPARE(lines[4], QStringLiteral("O'Brien:这个同步方案,已经创建成功!"));
        QCOMPARE(lines[5], QStringLiteral("broken:这个同步方案,已经创建成功!"));
        // The draft whose media list cannot be read keeps its entry; the batch goes on.
        QVERIFY2(lines[6].startsWith(QStringLiteral("broken:"))
                     && lines[6].contains(QStringLiteral("draft_meta_info.json")),
                 qPrintable(lines[6]));
        QCOMPARE(lines.mid(7),
                 QStringList({QStringLiteral("after:这个同步方案,已经创建成功!"),
                              media("last.png:这个文件同步方案,已经创建成功!"),
                              QStringLiteral("源文件夹不能是目标文件夹的子目录,或文件夹名仅前一部分相同！") + bak,
                              QStringLiteral("源文件夹不存在！") + path("drafts/gone"),
                              QStringLiteral("创建批量同步完成！共创建项目 4 个。")}));
        // The drafts that got a project show their mark at once; a refused one does not.
        QVERIFY(m_window->draftCatalogue->isProtected(rowOf(QStringLiteral("甲"))));
        QVERIFY(m_window->draftCatalogue->isProtected(rowOf(QStringLiteral("after"))));
        QVERIFY(!m_window->draftCatalogue->isProtected(rowOf(QStringLiteral("gone"))));

        const QList<Entry> made = entries();
        QCOMPARE(made.size(), 8);
        QCOMPARE(made[0], Entry({QStringLiteral("甲"), path("drafts/jia"), QString(), bak, QStringLiteral("同步"),
                                 QStringLiteral("草稿")}));
        QVERIFY(isMediaTarget(made[1][3], bak, QStringLiteral(".mp4"))
                && isMediaTarget(made[2][3], bak, QStringLiteral(".mp4")));
        QVERIFY(made[1][3] != made[2][3]);
        QVERIFY(isMediaTarget(made[3][3], bak, QString()));
        QCOMPARE((Entry{made[1][0], made[1][1], made[1][2], made[1][4], made[1][5]}),
                 Entry({QStringLiteral("甲"), media("clip.mp4"), QString(), QStringLiteral("同步"),
                        QStringLiteral("媒体")}));
        QCOMPARE(made[4], Entry({QStringLiteral("O'Brien"), path("drafts/it's"), QString(), bak, QStringLiteral("同步"),
                                 QStringLiteral("草稿")}));
        QCOMPARE(made[5], Entry({QStringLiteral("broken"), path("drafts/broken"), QString(), bak,
                                 QStringLiteral("同步"), QStringLiteral("草稿")}));

        // The same batch again: every draft already has its project.
        from = lineCount();
        runBatch(m_creation->bsSkinButton134, bak);
        lines = linesSince(from);
        QCOMPARE(lines.mid(0, 4), QStringList({QStringLiteral("甲:这个同步方案,已经存在!"),
                                               QStringLiteral("O'Brien:这个同步方案,已经存在!"),
                                               QStringLiteral("broken:这个同步方案,已经存在!"),
                                               QStringLiteral("after:这个同步方案,已经存在!")}));
        QCOMPARE(lines.last(), QStringLiteral("创建批量同步完成！没有创建任何项目。"));
        QCOMPARE(entries().size(), 8);

        // A backup project of the same drafts is another project.
        from = lineCount();
        runBatch(m_creation->bsSkinButton133, bak);
        QCOMPARE(linesSince(from).first(), QStringLiteral("甲:这个备份方案,已经创建成功!"));
        QCOMPARE(linesSince(from).last(), QStringLiteral("创建批量备份完成！共创建项目 4 个。"));
        QCOMPARE(entries().at(8), Entry({QStringLiteral("甲"), path("drafts/jia"), bak, QString(),
                                         QStringLiteral("备份"), QStringLiteral("草稿")}));
    }

    void batchRefusals_data()
    {
        QTest::addColumn<QString>("target"); // relative to the files folder
        QTest::addColumn<QString>("line");   // with %s for the source and %t for the target
        QTest::newRow("same folder, other case") << "Drafts/A" << "源文件夹与目标文件夹不能相同！%s";
        QTest::newRow("target inside source") << "drafts/a/sub" << "目标文件夹不能是源文件夹的子目录,或文件夹名仅前一部分相同！%s";
        QTest::newRow("target shares a prefix") << "drafts/a2" << "目标文件夹不能是源文件夹的子目录,或文件夹名仅前一部分相同！%s";
        QTest::newRow("source inside target") << "drafts" << "源文件夹不能是目标文件夹的子目录,或文件夹名仅前一部分相同！%t";
    }
    void batchRefusals()
    {
        QFETCH(QString, target);
        QFETCH(QString, line);
        makeDraft(QStringLiteral("drafts/a"), QStringList{media("x.mp4")});
        for (const char* folder : {"Drafts/A", "drafts/a/sub", "drafts/a2"})
            QVERIFY(QDir().mkpath(path(folder)));
        listDrafts({{QStringLiteral("a"), path("drafts/a")}});
        tick({QStringLiteral("a")});
        const int from = lineCount();
        runBatch(m_creation->bsSkinButton133, path(target));
        line.replace(QStringLiteral("%s"), path("drafts/a")).replace(QStringLiteral("%t"), path(target));
        QCOMPARE(linesSince(from), QStringList({line, QStringLiteral("创建批量备份完成！没有创建任何项目。")}));
        QCOMPARE(entries().size(), 0);
    }

    // Two drafts with one folder name from two draft roots would share one copy folder in one target: the batch
    // stores the first and refuses the second with a line; the dialog refuses a third in a box. The same draft in
    // the other type, or in another target, is fine.
    void sharedCopyFolderIsRefused()
    {
        for (const char* folder : {"rootA/稿", "rootB/稿", "rootC/稿"})
            makeDraft(QString::fromUtf8(folder), QStringList{});
        QVERIFY(QDir().mkpath(path("bak")));
        QVERIFY(QDir().mkpath(path("bak2")));
        listDrafts({{QStringLiteral("甲"), path("rootA/稿")}, {QStringLiteral("乙"), path("rootB/稿")}});
        tick({QStringLiteral("甲"), QStringLiteral("乙")});
        const int from = lineCount();
        runBatch(m_creation->bsSkinButton134, path("bak"));
        QCOMPARE(linesSince(from), QStringList({QStringLiteral("甲:这个同步方案,已经创建成功!"),
                                                QStringLiteral("目标文件夹中已有另一草稿的同名副本目录！")
                                                    + path("rootB/稿") + QStringLiteral(" (与草稿 甲 相同)"),
                                                QStringLiteral("创建批量同步完成！共创建项目 1 个。")}));
        runBatch(m_creation->bsSkinButton133, path("bak"));
        runBatch(m_creation->bsSkinButton134, path("bak2"));
        QCOMPARE(entries().size(), 3); // 甲: sync in bak, backup in bak, sync in bak2 (乙 refused each time)

        ProjectDialog* dialog = m_creation->frm_addmod;
        dialog->bsSkinEdit1->setText(QStringLiteral("丙"));
        dialog->edtSrc->setText(path("rootC/稿"));
        dialog->edtDst->setText(path("bak"));
        dialog->show();
        m_boxes.clear();
        QTest::mouseClick(dialog->bsSkinButton17, Qt::LeftButton);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, QStringLiteral("目标文件夹中已有另一草稿的同名副本目录！\n甲"));
        QCOMPARE(m_boxes[0].icon, QMessageBox::Critical);
        QVERIFY(dialog->isVisible());
        dialog->reject();
        QCOMPARE(entries().size(), 3);
    }

    void batchEndsQuietlyOrReportsLookupFailures()
    {
        makeDraft(QStringLiteral("drafts/a"), QStringList{});
        QVERIFY(QDir().mkpath(path("bak")));
        listDrafts({{QStringLiteral("a"), path("drafts/a")}});
        tick({QStringLiteral("a")});
        int from = lineCount();
        // No, then Yes and a cancelled folder choice: nothing at all.
        m_buttons = {QMessageBox::No};
        m_creation->bsSkinButton134Click();
        m_buttons = {QMessageBox::Yes};
        m_creation->bsSkinButton134Click();
        QCOMPARE(linesSince(from), QStringList());

        // Nothing ticked: only the final line.
        m_grid->setCellChecked(Col::ColCheck, rowOf(QStringLiteral("a")), false);
        runBatch(m_creation->bsSkinButton134, path("bak"));
        QCOMPARE(linesSince(from), QStringList({QStringLiteral("创建批量同步完成！没有创建任何项目。")}));

        // A store that cannot be asked: the draft is reported with the reason, nothing is inserted, and the
        // check that would answer "exists" says so.
        tick({QStringLiteral("a")});
        QVERIFY(ExecSql(*m_store, QStringLiteral("DROP TABLE tb_draft_info")));
        from = lineCount();
        runBatch(m_creation->bsSkinButton134, path("bak"));
        const QStringList lines = linesSince(from);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(QStringLiteral("a:无法查询这个同步方案是否已经存在"))
                     && lines[0].contains(QStringLiteral("tb_draft_info")),
                 qPrintable(lines[0]));
        QVERIFY(m_creation->exist_prjbytb(path("drafts/a"), path("bak")));
    }

    void dialogs()
    {
        makeDraft(QStringLiteral("drafts/a"), QStringList{media("x.wav")});
        QVERIFY(QDir().mkpath(path("bak")));
        listDrafts({{QStringLiteral("a"), path("drafts/a")}});
        ProjectDialog* dialog = m_creation->frm_addmod;
        QCOMPARE(dialog->objectName(), QStringLiteral("frm_addmod"));
        QCOMPARE(m_creation->frm_addbf->objectName(), QStringLiteral("frm_addbf"));

        // The sync picture of the draft row opens the dialog with the draft filled in and the target empty; "..."
        // puts the chosen folder into the target; "确认" stores the project and closes the dialog.
        const int row = rowOf(QStringLiteral("a"));
        m_grid->scrollTo(m_grid->model()->index(0, 0));
        QStringList seen;
        m_folders = {path("bak")};
        QTimer::singleShot(0, dialog, [&] {
            seen << dialog->bsSkinEdit1->text() << dialog->edtSrc->text() << dialog->edtDst->text();
            QTest::mouseClick(dialog->bsSkinButton1, Qt::LeftButton);
            QTest::mouseClick(dialog->bsSkinButton17, Qt::LeftButton);
        });
        QTimer::singleShot(5000, dialog, &QDialog::reject); // a dialog left open fails below, not hangs
        const int from = lineCount();
        QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, m_grid->cellRect(Col::ColSync, row).center());
        QCOMPARE(seen, QStringList({QStringLiteral("a"), path("drafts/a"), QString()}));
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(linesSince(from), QStringList({media("x.wav:这个文件同步方案,已经创建成功!")}));
        QCOMPARE(entries().size(), 2);
        QCOMPARE(entries().at(0), Entry({QStringLiteral("a"), path("drafts/a"), QString(), path("bak"),
                                         QStringLiteral("同步"), QStringLiteral("草稿")}));

        // Refusals keep the dialog open, each in its box.
        struct Case
        {
            QString target;
            QMessageBox::Icon icon;
            QString text;
        };
        const QList<Case> cases = {
            {QString(), QMessageBox::NoIcon, QStringLiteral("请先选择好目标目录!")},
            // A missing target is offered for creation; the handler's OK is not Yes.
            {path("none"), QMessageBox::Question,
             QStringLiteral("目标文件夹不存在！\n") + path("none") + QStringLiteral("\n\n要创建这个文件夹吗？")},
            {path("drafts/a"), QMessageBox::Critical, QStringLiteral("源文件夹与目标文件夹不能相同！")},
            {path("drafts"), QMessageBox::Critical,
             QStringLiteral("源文件夹不能是目标文件夹的子目录,或文件夹名仅前一部分相同！")},
            {path("bak"), QMessageBox::NoIcon, QStringLiteral("这个同步方案,已经存在!")},
        };
        dialog->bsSkinEdit1->setText(QStringLiteral("a"));
        dialog->edtSrc->setText(path("drafts/a"));
        dialog->show();
        for (const Case& each : cases) {
            m_boxes.clear();
            dialog->edtDst->setText(each.target);
            QTest::mouseClick(dialog->bsSkinButton17, Qt::LeftButton);
            QCOMPARE(m_boxes.size(), 1);
            QCOMPARE(m_boxes[0].text, each.text);
            QCOMPARE(m_boxes[0].icon, each.icon);
            QCOMPARE(m_boxes[0].caption,
                     each.icon == QMessageBox::Critical ? QStringLiteral("错误") : QStringLiteral("提示"));
            QVERIFY(dialog->isVisible());
        }
        QVERIFY(!QFileInfo::exists(path("none")));
        QCOMPARE(entries().size(), 2);

        // The backup dialog makes the other type's project of the same draft.
        ProjectDialog* backup = m_creation->frm_addbf;
        backup->bsSkinEdit1->setText(QStringLiteral("a"));
        backup->edtSrc->setText(path("drafts/a"));
        backup->edtDst->setText(path("bak"));
        backup->show();
        QTest::mouseClick(backup->bsSkinButton17, Qt::LeftButton);
        QVERIFY(!backup->isVisible());
        QCOMPARE(entries().at(2), Entry({QStringLiteral("a"), path("drafts/a"), path("bak"), QString(),
                                         QStringLiteral("备份"), QStringLiteral("草稿")}));
        QVERIFY(m_creation->exist_prjbybf(path("drafts/a"), path("bak")));
        dialog->reject();
    }

    // The chooser starts on the last target chosen (its nearest existing parent when it is gone), on the home folder
    // the first time; a chosen folder that is not there is created on Yes.
    void targetChoiceStartsWhereTheUserWas()
    {
        makeDraft(QStringLiteral("drafts/a"), QStringList{});
        QVERIFY(QDir().mkpath(path("bak2")));
        listDrafts({{QStringLiteral("a"), path("drafts/a")}});
        tick({QStringLiteral("a")});
        int from = lineCount();
        m_buttons = {QMessageBox::Yes, QMessageBox::Yes};
        m_folders = {path("new/bak")};
        QTest::mouseClick(m_creation->bsSkinButton134, Qt::LeftButton);
        QTRY_VERIFY(!m_creation->isCreating());
        QCOMPARE(m_starts, QStringList{QDir::toNativeSeparators(QDir::homePath())});
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(m_boxes[1].text,
                 QStringLiteral("文件夹不存在！\n") + path("new/bak") + QStringLiteral("\n\n要创建这个文件夹吗？"));
        QVERIFY(QFileInfo(path("new/bak")).isDir());
        QCOMPARE(linesSince(from), QStringList({QStringLiteral("a:这个同步方案,已经创建成功!"),
                                                QStringLiteral("创建批量同步完成！共创建项目 1 个。")}));
        QCOMPARE(Settings::lastTargetFolder(), path("new/bak"));

        // A cancelled choice keeps the last target; a gone one starts on its parent.
        m_buttons = {QMessageBox::Yes};
        m_folders = {QString()};
        QTest::mouseClick(m_creation->bsSkinButton133, Qt::LeftButton);
        QVERIFY(QDir(path("new/bak")).removeRecursively());
        m_buttons = {QMessageBox::Yes};
        m_folders = {QString()};
        QTest::mouseClick(m_creation->bsSkinButton133, Qt::LeftButton);
        QCOMPARE(m_starts.mid(1), QStringList({path("new/bak"), path("new")}));
        // A missing folder the user would not create: nothing happens and nothing is remembered.
        from = lineCount();
        m_buttons = {QMessageBox::Yes, QMessageBox::No};
        m_folders = {path("other")};
        QTest::mouseClick(m_creation->bsSkinButton133, Qt::LeftButton);
        QCOMPARE(linesSince(from), QStringList());
        QVERIFY(!QFileInfo::exists(path("other")));
        QCOMPARE(Settings::lastTargetFolder(), path("new/bak"));

        // The dialog's "...": on the last target with no target typed, else on the typed one's nearest existing
        // folder; a choice is remembered.
        ProjectDialog* dialog = m_creation->frm_addbf;
        dialog->show();
        dialog->edtDst->clear();
        m_starts.clear();
        m_folders = {path("bak2"), QString()};
        QTest::mouseClick(dialog->bsSkinButton1, Qt::LeftButton);
        QCOMPARE(dialog->edtDst->text(), path("bak2"));
        QCOMPARE(Settings::lastTargetFolder(), path("bak2"));
        dialog->edtDst->setText(path("drafts/x/y"));
        QTest::mouseClick(dialog->bsSkinButton1, Qt::LeftButton);
        QCOMPARE(m_starts, QStringList({path("new"), path("drafts")}));
        QCOMPARE(dialog->edtDst->text(), path("drafts/x/y"));
        dialog->reject();
    }

    // "确认" on a typed target that is not there: asked and created when the project may be made, refused without a
    // question (and without a folder) when it may not.
    void dialogCreatesAMissingTarget()
    {
        makeDraft(QStringLiteral("drafts/a"), QStringList{media("x.wav")});
        QFile file(path("plain"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ProjectDialog* dialog = m_creation->frm_addmod;
        dialog->bsSkinEdit1->setText(QStringLiteral("a"));
        dialog->show();
        struct Case
        {
            QString source;
            QString target;
            QMessageBox::StandardButton answer;
            QStringList texts; // the boxes, each its text's beginning
        };
        const QString ask = QStringLiteral("\n\n要创建这个文件夹吗？");
        QList<Case> cases = {
            {path("drafts/gone"), path("made"), QMessageBox::Yes, {QStringLiteral("源文件夹不存在！")}},
            {path("drafts/a"),
             path("drafts/a/made"),
             QMessageBox::Yes,
             {QStringLiteral("目标文件夹不能是源文件夹的子目录,或文件夹名仅前一部分相同！")}},
            {path("drafts/a"),
             path("made"),
             QMessageBox::No,
             {QStringLiteral("目标文件夹不存在！\n") + path("made") + ask}},
            {path("drafts/a"),
             path("plain/made"),
             QMessageBox::Yes,
             {QStringLiteral("目标文件夹不存在！\n") + path("plain/made") + ask,
              QStringLiteral("无法创建文件夹：") + path("plain/made") + QStringLiteral("\n")}},
        };
#ifndef Q_OS_WIN
        // A link into the draft: the folder would be made inside the draft itself.
        QVERIFY(QFile::link(path("drafts/a"), path("lnk")));
        cases.append({path("drafts/a"), path("lnk/made"), QMessageBox::Yes, {
                          QStringLiteral("目标文件夹不能是源文件夹的子目录,或文件夹名仅前一部分相同！")
                      }});
#endif
        for (const Case& each : cases) {
            m_boxes.clear();
            m_buttons = {each.answer};
            dialog->edtSrc->setText(each.source);
            dialog->edtDst->setText(each.target);
            QTest::mouseClick(dialog->bsSkinButton17, Qt::LeftButton);
            QCOMPARE(m_boxes.size(), each.texts.size());
            for (int i = 0; i < each.texts.size(); ++i)
                QVERIFY2(m_boxes[i].text.startsWith(each.texts[i]), qPrintable(m_boxes[i].text));
            QVERIFY(!QFileInfo::exists(each.target));
            QVERIFY(dialog->isVisible());
        }
        QCOMPARE(entries().size(), 0);

        m_buttons = {QMessageBox::Yes};
        dialog->edtSrc->setText(path("drafts/a"));
        dialog->edtDst->setText(path("made/bak"));
        QTest::mouseClick(dialog->bsSkinButton17, Qt::LeftButton);
        QVERIFY(QFileInfo(path("made/bak")).isDir());
        QVERIFY(!dialog->isVisible());
        QCOMPARE(entries().size(), 2);
        QCOMPARE(entries().at(0), Entry({QStringLiteral("a"), path("drafts/a"), QString(), path("made/bak"),
                                         QStringLiteral("同步"), QStringLiteral("草稿")}));
        QCOMPARE(Settings::lastTargetFolder(), path("made/bak"));
    }
};

QTEST_MAIN(TestProjectCreation)
#include "TestProjectCreation.moc"
