// The run controls of the page "同步..." through the real main window offscreen: batch sync and its second run, the
// stop question (during the count, inside a large file, No), reverse sync, the deletion of the ticked copies, the
// result box, closing during a run, the refusal of other handlers while a run is active, and a daily log that
// cannot be written. The runs' work itself is tested in core.SyncRuns; here the binding is.
#include "RunPageFixture.h"
#include "Wine.h"

#include "catalogue/DraftCatalogue.h"
#include "catalogue/DraftIndex.h"
#include "projects/ProjectCreation.h"
#include "projects/ProjectEntries.h"
#include "projects/ProjectLists.h"
#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/TreeGrid.h"
#include "shell/VantorApplication.h"
#include "store/Connection.h"
#include "transfer/SyncEngine.h"
#include "transfer/SyncPage.h"
#include "transfer/SyncRuns.h"
#include "transfer/TransferRun.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vantor;
using namespace vantor::test;

namespace {

const QString kDone = QStringLiteral("完成批量同步!");
const QString kReverseDone = QStringLiteral("完成批量反向同步!");
const QString kMissing = QStringLiteral("目录或文件不存在!");

QString resultLine(int updated, int deleted)
{
    return QStringLiteral("文件夹同步完成，共更新文件 %1 个，删除旧文件(夹) %2 个！").arg(updated).arg(deleted);
}

QString stoppedLine(int updated, int deleted)
{
    return QStringLiteral("批量同步已中断：已更新文件 %1 个，删除旧文件(夹) %2 个。").arg(updated).arg(deleted);
}

} // namespace

class TestSyncPage : public QObject, RunPageFixture
{
    Q_OBJECT

public:
    TestSyncPage()
        : RunPageFixture(ProjectType::Sync)
    {
    }

private:
    SyncPage* m_page = nullptr;

    bool openWindow(const QString& connString)
    {
        if (!openMainWindow(connString))
            return false;
        m_page = m_window->syncPage;
        m_runPage = m_page;
        return m_page && m_window->findChild<QPushButton*>(QStringLiteral("btnExecute")) == m_page->btnExecute;
    }

private slots:
    void init() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    void clockText_data()
    {
        QTest::addColumn<quint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << quint64(0) << "0:00:00";
        QTest::newRow("below a second") << quint64(999) << "0:00:00";
        QTest::newRow("h m s") << quint64((3600 + 120 + 3) * 1000) << "1:02:03";
        QTest::newRow("last of a day") << quint64(86'400'000 - 1) << "23:59:59";
        QTest::newRow("days drop out") << quint64((3 * 86'400 + 3600 + 1) * 1000) << "1:00:01";
    }
    void clockText()
    {
        QFETCH(quint64, ms);
        QFETCH(QString, text);
        QCOMPARE(SyncPage::clockText(ms), text);
    }

    // The bar shows the share done, also for totals beyond an int (bytes of files of several GB).
    void progressOfLargeTotals_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("nothing to do") << qint64(0) << qint64(0) << 100;
        QTest::newRow("files") << qint64(1) << qint64(4) << 25;
        QTest::newRow("half of 6 GiB") << (qint64(3) << 30) << (qint64(6) << 30) << 50;
        QTest::newRow("a quarter of 1 TiB") << (qint64(1) << 38) << (qint64(1) << 40) << 25;
    }
    void progressOfLargeTotals()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QProgressBar bar;
        RunPage::showProgress(bar, done, total);
        QCOMPARE(qRound(100.0 * (bar.value() - bar.minimum()) / (bar.maximum() - bar.minimum())), percent);
    }

    // The controls by name, below the list, with their texts; the timer idle.
    void controls()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        m_window->bsSkinPageControl9->setCurrentWidget(m_window->pageSync);
        const QWidget* grid = m_window->projectLists->NextGrid3;
        const QList<QPair<const char*, QString>> named = {
            {"btnExecute", QStringLiteral("批量同步")},
            {"bsSkinButton18", QStringLiteral("反向同步")},
            {"bsSkinButton55", QStringLiteral("删除已勾选的同步后目标数据")},
            {"lbl4", QStringLiteral("已用 0:00:00 剩余 0:00:00")},
            {"ProgressBar7", QString()}};
        for (const auto& [name, text] : named) {
            const QWidget* control = m_window->pageSync->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(control && control->isVisible(), name);
            QVERIFY2(control->y() > grid->geometry().bottom(), name);
            if (const auto* button = qobject_cast<const QPushButton*>(control))
                QCOMPARE(button->text(), text);
            else if (const auto* label = qobject_cast<const QLabel*>(control))
                QCOMPARE(label->text(), text);
        }
        QTimer* timer = m_window->findChild<QTimer*>(QStringLiteral("tmr1"));
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 500);
        QVERIFY(!timer->isActive());
    }

    void batchSyncThenNothingToDo_data() { test::addEngineRows(); }

    // The ticked drafts and media files reach their copies; a missing source is one line; an unticked project is
    // left alone; the result box and lines follow the run; a second run changes nothing.
    void batchSyncThenNothingToDo()
    {
        QFETCH(QString, engine);
        const QString connString = test::connectionStringFor(engine, m_data->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        QVERIFY(openWindow(connString));
        write("src/alpha/a.txt", "a");
        write("src/alpha/sub/b.bin", QByteArray(70000, 'x'));
        write("src/alpha/子目录/中文.txt", "中文");
        write("media/clip.mp4", "clip");
        write("dst/alpha/stale.txt", "old");  // stale file
        write("dst/alpha/old/gone.txt", "old"); // stale folder
        write("src/zeta/z.txt", "z");
        addProject("alpha", "src/alpha", "dst", {"media/clip.mp4"});
        addProject("gone", "src/gone", "dst");
        addProject("zeta", "src/zeta", "dst", {}, false);
        QCOMPARE(m_page->btnExecute->text(), QStringLiteral("批量同步"));
        QVERIFY(!m_page->tmr1->isActive());

        const int from = lineCount();
        click(m_page->btnExecute);
        QCOMPARE(m_page->btnExecute->text(), QStringLiteral("中断(&I)"));
        QVERIFY(m_page->tmr1->isActive());
        QVERIFY(waitForIdle());

        QCOMPARE(snapshot(path("dst/alpha")), snapshot(path("src/alpha")));
        QCOMPARE(test::readFile(path("dst/media/clip.mp4")), "clip");
        QVERIFY(!QFileInfo::exists(path("dst/zeta")));
        QCOMPARE(eventsSince(from), QStringList({path("src/gone") + QDir::separator() + kMissing, resultLine(4, 2), kDone}));
        // The last timer tick comes just before the result.
        const QStringList lines = linesSince(from);
        QVERIFY(isStatusLine(lines.at(lines.size() - 3)));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, resultLine(4, 2));
        QCOMPARE(m_boxes[0].caption, QStringLiteral("提示"));
        QCOMPARE(m_boxes[0].icon, QMessageBox::Information);
        QCOMPARE(m_page->btnExecute->text(), QStringLiteral("同步(&I)"));
        QVERIFY(!m_page->tmr1->isActive());
        // The bar ends full, in bytes: the drafts' files and the media file.
        QCOMPARE(m_page->ProgressBar7->maximum(), 1 + 70000 + 6 + 4);
        QCOMPARE(m_page->ProgressBar7->value(), m_page->ProgressBar7->maximum());
        QVERIFY2(QRegularExpression(QStringLiteral("^已用 \\d+:\\d\\d:\\d\\d 剩余 0:00:00$"))
                     .match(m_page->lbl4->text())
                     .hasMatch(),
                 qPrintable(m_page->lbl4->text()));
        // The status panel ends with the result, not with the last file.
        QCOMPARE(m_window->bsSkinStatusPanel1->text(), resultLine(4, 2));

        const Snapshot copies = snapshot(path("dst"));
        m_boxes.clear();
        const int again = lineCount();
        click(m_page->btnExecute);
        QVERIFY(waitForIdle());
        QCOMPARE(eventsSince(again), QStringList({path("src/gone") + QDir::separator() + kMissing, resultLine(0, 0), kDone}));
        QCOMPARE(boxTexts(), QStringList{resultLine(0, 0)});
        QCOMPARE(snapshot(path("dst")), copies);
    }

    // Nothing ticked: said first; the run ends at once with a result of nothing, and the deletion says it is done.
    void nothingTicked()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        write("src/a/a.txt", "a");
        addProject("a", "src/a", "dst", {}, false);
        int from = lineCount();
        click(m_page->btnExecute);
        QVERIFY(waitForIdle());
        QCOMPARE(eventsSince(from), QStringList({QStringLiteral("没有勾选的项目。"), resultLine(0, 0), kDone}));
        QCOMPARE(boxTexts(), QStringList{resultLine(0, 0)});
        QCOMPARE(m_page->ProgressBar7->value(), m_page->ProgressBar7->maximum());

        m_boxes.clear();
        m_answers = {QMessageBox::Yes};
        from = lineCount();
        click(m_page->bsSkinButton55);
        QVERIFY(waitForIdle());
        QCOMPARE(eventsSince(from), QStringList({QStringLiteral("没有勾选的项目。"),
                                                 QStringLiteral("完成批量删除勾选的同步后目标数据!")}));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(storedEntries().size(), 1);
    }

    // A failure is a line with its reason, is counted as a failure (not as a copy), and turns the box into a
    // warning with the extra sentence.
    void failuresInTheResult()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        write("src/a/a.txt", "a");
        write("media/clip.mp4", "clip");
        write("dst/media", "a file where the media folder should be");
        addProject("a", "src/a", "dst", {"media/clip.mp4"});
        const int from = lineCount();
        click(m_page->btnExecute);
        QVERIFY(waitForIdle());
        const QString result = resultLine(1, 0) + QStringLiteral("有 1 个文件(夹)处理失败，详见日志。");
        const QStringList events = eventsSince(from);
        QCOMPARE(events.size(), 3);
        QVERIFY2(events[0].startsWith(QStringLiteral("复制失败: ")) && events[0].contains(QStringLiteral("clip.mp4")),
                 qPrintable(events[0]));
        QCOMPARE(events.mid(1), QStringList({result, kDone}));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, result);
        QCOMPARE(m_boxes[0].icon, QMessageBox::Warning);
    }

    // A stop asked for while the run counts: no file is touched, and apart from the timer's status lines (each
    // once) one line, also in a box, that says the sync was stopped and what it did; the bar and the clock go back
    // to their start. The timer ticks meanwhile.
    void stopWhileCounting()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        write("src/a/a.txt", "a");
        write("src/a/b.txt", "b");
        addProject("a", "src/a", "dst");
        holdRunWhen([](transfer::SyncEngine& engine) { return engine.PhaseTick == 0; });
        const int from = lineCount();
        click(m_page->btnExecute);
        QTRY_VERIFY(m_gateReached);
        // The timer shows the count, once a tick, in the pane, the status panel and the time label.
        const QString counting = QStringLiteral("正在统计: ") + path("src/a") + QDir::separator();
        QTRY_VERIFY(linesSince(from).contains(counting));
        QCOMPARE(m_window->bsSkinStatusPanel1->text(), counting);
        QVERIFY2(m_page->lbl4->text().endsWith(QStringLiteral("剩余 0:00:00")), qPrintable(m_page->lbl4->text()));
        // The same status is written once, however many ticks it lasts.
        QTest::qWait(1200);
        QCOMPARE(linesSince(from).count(counting), 1);

        m_answers = {QMessageBox::Yes};
        click(m_page->btnExecute);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, QStringLiteral("是否中断处理？"));
        QCOMPARE(m_boxes[0].caption, QStringLiteral("提示"));
        QCOMPARE(m_boxes[0].icon, QMessageBox::Question);
        QCOMPARE(m_boxes[0].defaultButton, QMessageBox::Yes);
        QVERIFY(waitForIdle());
        QCOMPARE(eventsSince(from), QStringList{stoppedLine(0, 0)});
        QCOMPARE(boxTexts(), QStringList({QStringLiteral("是否中断处理？"), stoppedLine(0, 0)}));
        QCOMPARE(m_window->bsSkinStatusPanel1->text(), stoppedLine(0, 0));
        QVERIFY(!QFileInfo::exists(path("dst/a")));
        QCOMPARE(m_page->btnExecute->text(), QStringLiteral("同步(&I)"));
        QVERIFY(!m_page->tmr1->isActive());
        QCOMPARE(m_page->ProgressBar7->value(), 0);
        QCOMPARE(m_page->lbl4->text(), QStringLiteral("已用 0:00:00 剩余 0:00:00"));
    }

    void stopInsideALargeFile_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    // The stop question while a large file is copied. Yes ends the run within that file: the copy is discarded
    // (no partial file, no temporary file), the next draft is not begun, and one line and box say so. No lets the
    // run go to its end without a line; while the question is open the run waits.
    void stopInsideALargeFile()
    {
        QFETCH(bool, stop);
        if (test::runningUnderWine())
            QSKIP("Wine's CopyFileExW calls no progress routine, so the run cannot be held inside a file");
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        makeLargeFileProjects();
        const int from = lineCount();
        click(m_page->btnExecute);
        QTRY_VERIFY(m_gateReached);

        bool heldWhileAsked = false;
        m_whileAsked = [&](const MessageRequest&) {
            // Let the worker go on: while the question is open it must wait at its next step all the same.
            m_gateOpen = true;
            QTest::qWait(300);
            heldWhileAsked = !QFileInfo::exists(path("dst/a-big/big.bin")) && !QFileInfo::exists(path("dst/b-small"));
        };
        m_answers = {stop ? QMessageBox::Yes : QMessageBox::No};
        click(m_page->btnExecute);
        QVERIFY(heldWhileAsked);
        QVERIFY(waitForIdle());

        if (stop) {
            QCOMPARE(eventsSince(from), QStringList{stoppedLine(0, 0)});
            QCOMPARE(boxTexts(), QStringList({QStringLiteral("是否中断处理？"), stoppedLine(0, 0)}));
            QVERIFY(!QFileInfo::exists(path("dst/a-big/big.bin")));
            QVERIFY(!hasTemporaryFiles(path("dst")));
            QVERIFY(!QFileInfo::exists(path("dst/b-small")));
        } else {
            QCOMPARE(eventsSince(from), QStringList({resultLine(2, 0), kDone}));
            QCOMPARE(boxTexts(), QStringList({QStringLiteral("是否中断处理？"), resultLine(2, 0)}));
            QCOMPARE(snapshot(path("dst/a-big")), snapshot(path("src/a-big")));
            QCOMPARE(snapshot(path("dst/b-small")), snapshot(path("src/b-small")));
        }
        QCOMPARE(m_page->btnExecute->text(), QStringLiteral("同步(&I)"));
    }

    // Reverse sync: asked every time (No default); a missing copy folder is one line and the draft stays whole; a
    // present one makes the draft its image. The confirmation during a run leads to the stop question.
    void reverseSync()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        write("src/a/keep.txt", "draft");
        write("src/b/only-in-draft.txt", "draft");
        write("src/b/changed.txt", "draft");
        write("dst/b/changed.txt", "copy, changed");
        write("dst/b/new.txt", "copy");
        addProject("a", "src/a", "dst");
        addProject("b", "src/b", "dst");
        const Snapshot draftA = snapshot(path("src/a"));

        // No: nothing happens.
        int from = lineCount();
        m_answers = {QMessageBox::No};
        click(m_page->bsSkinButton18);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, SyncRuns::reverseQuestion());
        QVERIFY(
            m_boxes[0].text.startsWith(QStringLiteral("您在使用【反向同步】功能\n\n把目标数据的内容，同步到源路径。")));
        QCOMPARE(m_boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(m_boxes[0].icon, QMessageBox::Question);
        QCOMPARE(m_boxes[0].defaultButton, QMessageBox::No);
        QVERIFY(!TransferRun::anyActive());
        QCOMPARE(lineCount(), from);

        m_boxes.clear();
        m_answers = {QMessageBox::Yes};
        click(m_page->bsSkinButton18);
        QVERIFY(waitForIdle());
        QCOMPARE(eventsSince(from), QStringList({path("dst/a") + QDir::separator() + kMissing, resultLine(2, 1), kReverseDone}));
        QCOMPARE(snapshot(path("src/a")), draftA);
        QCOMPARE(snapshot(path("src/b")), snapshot(path("dst/b")));

        // During a run: the confirmation, then the stop question; the line says the (forward) sync was stopped.
        makeLargeFileProjects();
        click(m_page->btnExecute);
        QTRY_VERIFY(m_gateReached);
        m_boxes.clear();
        m_answers = {QMessageBox::Yes, QMessageBox::Yes};
        from = lineCount();
        click(m_page->bsSkinButton18);
        QVERIFY(waitForIdle());
        // Draft "a" was brought up to date before "a-big" was begun.
        QCOMPARE(boxTexts(),
                 QStringList({SyncRuns::reverseQuestion(), QStringLiteral("是否中断处理？"), stoppedLine(1, 0)}));
        QCOMPARE(eventsSince(from), QStringList{stoppedLine(1, 0)});
    }

    void reverseConfirmationHoldsTheRun_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes, then stop") << true;
        QTest::newRow("no") << false;
    }

    // The reverse sync's confirmation during a run holds the run as the stop question does: nothing goes on while it
    // is open. Yes leads to the stop question about the run still going (Yes here: stopped inside the large file);
    // No lets the run go on to its end.
    void reverseConfirmationHoldsTheRun()
    {
        QFETCH(bool, yes);
        if (test::runningUnderWine())
            QSKIP("Wine's CopyFileExW calls no progress routine, so the run cannot be held inside a file");
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        makeLargeFileProjects();
        const int from = lineCount();
        click(m_page->btnExecute);
        QTRY_VERIFY(m_gateReached);

        bool heldWhileAsked = false;
        m_whileAsked = [&](const MessageRequest& request) {
            if (request.text != SyncRuns::reverseQuestion())
                return;
            m_gateOpen = true;
            QTest::qWait(300);
            heldWhileAsked = !QFileInfo::exists(path("dst/a-big/big.bin")) && !QFileInfo::exists(path("dst/b-small"));
        };
        m_answers = {yes ? QMessageBox::Yes : QMessageBox::No, QMessageBox::Yes};
        click(m_page->bsSkinButton18);
        QVERIFY(heldWhileAsked);
        QVERIFY(waitForIdle());

        if (yes) {
            QCOMPARE(boxTexts(),
                     QStringList({SyncRuns::reverseQuestion(), QStringLiteral("是否中断处理？"), stoppedLine(0, 0)}));
            QCOMPARE(eventsSince(from), QStringList{stoppedLine(0, 0)});
            QVERIFY(!QFileInfo::exists(path("dst/a-big/big.bin")));
            QVERIFY(!hasTemporaryFiles(path("dst")));
            QVERIFY(!QFileInfo::exists(path("dst/b-small")));
        } else {
            QCOMPARE(boxTexts(), QStringList({SyncRuns::reverseQuestion(), resultLine(2, 0)}));
            QCOMPARE(eventsSince(from), QStringList({resultLine(2, 0), kDone}));
            QCOMPARE(snapshot(path("dst/a-big")), snapshot(path("src/a-big")));
            QCOMPARE(snapshot(path("dst/b-small")), snapshot(path("src/b-small")));
        }
        QCOMPARE(m_page->btnExecute->text(), QStringLiteral("同步(&I)"));
    }

    void unreadableStore_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("batch sync") << "btnExecute";
        QTest::newRow("reverse sync") << "bsSkinButton18";
        QTest::newRow("deletion") << "bsSkinButton55";
    }

    // Entries that cannot be read start no run: one line says why, nothing is touched, and the window goes on (with
    // the store back, the batch sync runs).
    void unreadableStore()
    {
        QFETCH(QString, button);
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        write("src/a/a.txt", "a");
        write("dst/a/a.txt", "the copy");
        addProject("a", "src/a", "dst");
        const Snapshot files = snapshot(path("."));
        QVERIFY(ExecSql(*m_store, QStringLiteral("ALTER TABLE tb_draft_info RENAME TO tb_draft_info_away")));

        m_answers = {QMessageBox::Yes};
        int from = lineCount();
        click(m_window->pageSync->findChild<QPushButton*>(button));
        QVERIFY(!TransferRun::anyActive());
        const QStringList lines = linesSince(from);
        QCOMPARE(lines.size(), 1);
        const QString prefix = QStringLiteral("读取勾选的同步项目失败: ");
        QVERIFY2(lines[0].startsWith(prefix) && lines[0].size() > prefix.size(), qPrintable(lines[0]));
        QCOMPARE(snapshot(path(".")), files);
        QCOMPARE(m_page->btnExecute->text(), QStringLiteral("批量同步"));
        QVERIFY(!m_page->tmr1->isActive());
        QVERIFY(!QFileInfo::exists(Locations::crashLogPath()));

        QVERIFY(ExecSql(*m_store, QStringLiteral("ALTER TABLE tb_draft_info_away RENAME TO tb_draft_info")));
        m_boxes.clear();
        from = lineCount();
        click(m_page->btnExecute);
        QVERIFY(waitForIdle());
        QCOMPARE(eventsSince(from), QStringList({resultLine(1, 0), kDone}));
        QCOMPARE(snapshot(path("dst/a")), snapshot(path("src/a")));
    }

    void deletion_data() { test::addEngineRows(); }

    // The copies that their sources hold go and so do their rows; a missing copy is a line and its row goes; a copy
    // that cannot be removed and a copy whose source is gone stay with their rows, still ticked (the latter a
    // refusal line). Sources and unticked projects are never touched; the list shows what is left.
    void deletion()
    {
        QFETCH(QString, engine);
        const QString connString = test::connectionStringFor(engine, m_data->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        QVERIFY(openWindow(connString));
        for (const char* draft : {"present", "missing", "locked", "unticked"})
            write(QStringLiteral("src/%1/f.txt").arg(QLatin1String(draft)), "source");
        write("src/present/sub/g.txt", "source");
        write("src/locked/stuck.txt", "source");
        write("media/clip.mp4", "source");
        write("dst/only/f.txt", "copy");
        // The copies as a sync leaves them: the bytes and the last-write times of their sources.
        const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-60);
        for (const char* copy : {"present/f.txt", "present/sub/g.txt", "locked/f.txt", "locked/stuck.txt",
                                 "unticked/f.txt", "media/clip.mp4"}) {
            const QString source =
                copy == QByteArrayView("media/clip.mp4") ? path(copy) : path("src/") + QLatin1String(copy);
            const QString target = path("dst/") + QLatin1String(copy);
            write(QStringLiteral("dst/%1").arg(QLatin1String(copy)), "source");
            for (const QString& file : {source, target}) {
                QFile each(file);
                QVERIFY(each.open(QIODevice::ReadWrite) && each.setFileTime(stamp, QFileDevice::FileModificationTime));
            }
        }
        if (!setImmutable(path("dst/locked/stuck.txt"), true))
            QSKIP("the immutable flag cannot be set here (needs root and a file system that keeps it)");
        m_immutable << path("dst/locked/stuck.txt");
        addProject("present", "src/present", "dst", {"media/clip.mp4"});
        addProject("missing", "src/missing", "dst");
        const QList<qint64> locked = addProject("locked", "src/locked", "dst");
        const QList<qint64> only = addProject("only", "src/only", "dst");
        const QList<qint64> unticked = addProject("unticked", "src/unticked", "dst", {}, false);
        const Snapshot sources = snapshot(path("src"));
        m_window->bsSkinPageControl9->setCurrentWidget(m_window->pageSync);
        QCOMPARE(m_window->projectLists->NextGrid3->rowCount(), 6);

        // No to the confirmation: nothing.
        m_answers = {QMessageBox::No};
        click(m_page->bsSkinButton55);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, SyncRuns::deletionQuestion());
        QVERIFY(m_boxes[0].text.startsWith(
            QStringLiteral("【使用本功能可能会被杀毒软件列为不安全，请把本软件加入白名单！！！】\n\n")));
        QCOMPARE(m_boxes[0].defaultButton, QMessageBox::No);
        QVERIFY(!TransferRun::anyActive());

        m_answers = {QMessageBox::Yes};
        const int from = lineCount();
        click(m_page->bsSkinButton55);
        QVERIFY(waitForIdle());
        const QStringList lines = eventsSince(from);
        const QString sep = QStringLiteral("/");
        QStringList expected = {
            QStringLiteral("删除:") + path("dst/locked") + sep,
            path("dst/missing") + sep + kMissing,
            QStringLiteral("删除:") + path("dst/missing") + sep,
            QStringLiteral("未删除:") + path("dst/only") + sep + QStringLiteral(" 源数据已不存在"),
            QStringLiteral("删除:") + path("dst/present") + sep,
            QStringLiteral("删除:") + path("dst/media/clip.mp4"),
            QStringLiteral("已从列表中移除 3 个目标数据已删除的项目。"),
            QStringLiteral("完成批量删除勾选的同步后目标数据!"),
            QStringLiteral("有 2 个文件(夹)处理失败，详见日志。"),
        };
        // The locked copy's failure line comes first, with the path and the system's reason.
        QCOMPARE(lines.size(), expected.size() + 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("删除失败: ")) && lines[0].contains(QStringLiteral("locked")),
                 qPrintable(lines[0]));
        QCOMPARE(lines.mid(1), expected);
        QCOMPARE(m_boxes.size(), 2);

        QVERIFY(!QFileInfo::exists(path("dst/present")));
        QVERIFY(!QFileInfo::exists(path("dst/media/clip.mp4")));
        QVERIFY(QFileInfo::exists(path("dst/locked/stuck.txt")));
        QCOMPARE(snapshot(path("dst/only")).size(), 1);
        QCOMPARE(snapshot(path("dst/unticked")).size(), 1);
        QCOMPARE(snapshot(path("src")), sources);
        const QMap<qint64, bool> left{{locked[0], true}, {only[0], true}, {unticked[0], false}};
        QCOMPARE(storedEntries(), left);
        QCOMPARE(m_window->projectLists->NextGrid3->rowCount(), 3);
        QCOMPARE(m_page->ProgressBar7->value(), m_page->ProgressBar7->maximum());
    }

    void closingDuringARun_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("tray exit, yes") << true;
        QTest::newRow("close, no") << false;
    }

    // Closing the window (or the tray's exit) during a run asks whether to stop it and quit: Yes stops the run (one
    // line, no box: the program is ending), waits for it and ends the process; No keeps the window and the run.
    void closingDuringARun()
    {
        QFETCH(bool, yes);
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        makeLargeFileProjects();
        const int from = lineCount();
        click(m_page->btnExecute);
        QTRY_VERIFY(m_gateReached);
        m_answers = {yes ? QMessageBox::Yes : QMessageBox::No};
        if (yes) {
            QAction* exit = m_window->PopupMenu1->findChild<QAction*>(QStringLiteral("Exit1"));
            QVERIFY(exit);
            exit->trigger();
            // Already over: the run was stopped and waited for before the process was to end.
            QCOMPARE(m_exits, QList<int>{0});
            QVERIFY(!TransferRun::anyActive());
            QCOMPARE(eventsSince(from), QStringList{stoppedLine(0, 0)});
            QCOMPARE(m_boxes.size(), 1);
            QVERIFY(!QFileInfo::exists(path("dst/a-big/big.bin")));
            QVERIFY(!hasTemporaryFiles(path("dst")));
            QCOMPARE(m_page->btnExecute->text(), QStringLiteral("同步(&I)"));
        } else {
            m_window->close();
            QVERIFY(m_exits.isEmpty());
            QVERIFY(m_window->isVisible());
            QVERIFY(TransferRun::anyActive());
            m_gateOpen = true;
            QVERIFY(waitForIdle());
            QCOMPARE(eventsSince(from), QStringList({resultLine(2, 0), kDone}));
        }
        QCOMPARE(m_boxes.first().text, SyncRuns::quitQuestion());
    }

    // While a run is active, the handlers that would start another or change the entries refuse with one box:
    // during this page's run, and during a run of another owner (the backup page's).
    void otherHandlersRefuseDuringARun()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        write("src/a/a.txt", "a");
        addProject("a", "src/a", "dst");
        const QString busy = QStringLiteral("有任务正在运行，请等待完成或先中断。");
        holdRunWhen([](transfer::SyncEngine&) { return true; });
        click(m_page->btnExecute);
        QTRY_VERIFY(m_gateReached);
        const int from = lineCount();
        ProjectCreation* creation = m_window->projectCreation;
        click(m_page->bsSkinButton55);
        click(creation->bsSkinButton134);
        click(creation->bsSkinButton133);
        creation->openSyncDialog(0);
        creation->openBackupDialog(0);
        QCOMPARE(boxTexts(), QStringList(5, busy));
        QCOMPARE(m_boxes[0].icon, QMessageBox::Information);
        QVERIFY(!creation->frm_addmod->isVisible());
        m_gateOpen = true;
        QVERIFY(waitForIdle());
        QCOMPARE(eventsSince(from), QStringList({resultLine(1, 0), kDone}));

        // Another owner's run: no stop question here, a refusal.
        TransferRun other;
        std::atomic<bool> release{false};
        QVERIFY(other.start([&release](RunContext&) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return RunResult{};
        }));
        m_boxes.clear();
        click(m_page->btnExecute);
        click(m_page->bsSkinButton18);
        QCOMPARE(boxTexts(), QStringList(2, busy));
        QCOMPARE(m_page->btnExecute->text(), QStringLiteral("同步(&I)"));
        release = true;
        QVERIFY(waitForIdle());
    }

    // A daily log that cannot be written ends nothing: a project batch stores every media entry and a run goes to
    // its end; every line reaches the pane and the crash log holds one line for it all.
    void unwritableDailyLog()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        const QString daily = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
        QVERIFY(QDir(m_data->path()).mkpath(daily));
        write("src/a/draft_meta_info.json",
              "{\"draft_materials\":[{\"type\":0,\"value\":[{\"file_Path\":\""
                  + QDir::fromNativeSeparators(path("m/one.mp4")).toUtf8() + "\"},{\"file_Path\":\""
                  + QDir::fromNativeSeparators(path("m/two.wav")).toUtf8() + "\"}]}]}");
        write("m/one.mp4", "1");
        write("m/two.wav", "2");
        QVERIFY(QDir().mkpath(path("dst")));

        // The batch of the drafts page.
        const QChar sep = LocaleDateSeparator();
        QVERIFY(ExecSql(
            *m_store,
            QStringLiteral("INSERT INTO draft_info (draft_name, draft_fold_path, pc_draft_modified) VALUES (?, ?, ?)"),
            {QStringLiteral("a"), path("src/a"),
             QString(QStringLiteral("2024") + sep + QStringLiteral("05") + sep + QStringLiteral("01 12:00:00"))}));
        m_window->draftCatalogue->bsSkinButton17Click();
        TreeGrid* drafts = m_window->draftCatalogue->NextGrid1;
        int row = -1;
        for (int i = 0; i < drafts->rowCount(); ++i)
            if (drafts->cellText(DraftCatalogue::ColName, i) == QStringLiteral("a"))
                row = i;
        QVERIFY(row >= 0);
        drafts->setCellChecked(DraftCatalogue::ColCheck, row, true);
        MessageBoxes::setFolderChooserForTesting([this](const QString&) { return std::optional<QString>(path("dst")); });
        m_answers = {QMessageBox::Yes};
        int from = lineCount();
        click(m_window->projectCreation->bsSkinButton134);
        QTRY_VERIFY(!m_window->projectCreation->isCreating());
        MessageBoxes::setFolderChooserForTesting({});
        QCOMPARE(linesSince(from).size(), 4);
        QCOMPARE(linesSince(from).last(), QStringLiteral("创建批量同步完成！共创建项目 1 个。"));
        QCOMPARE(storedEntries().size(), 3);

        // The run of that project.
        QVERIFY(setProjectChecks(*m_store, ProjectType::Sync, true));
        m_boxes.clear();
        from = lineCount();
        click(m_page->btnExecute);
        QVERIFY(waitForIdle());
        QCOMPARE(eventsSince(from), QStringList({resultLine(3, 0), kDone}));
        QCOMPARE(snapshot(path("dst/a")), snapshot(path("src/a")));

        QList<QByteArray> crashes = test::unixLines(test::readFile(Locations::crashLogPath())).split('\n');
        crashes.removeAll(QByteArray());
        QCOMPARE(crashes.size(), 1);
        QVERIFY2(crashes[0].contains(daily.toUtf8()), crashes[0].constData());
    }
};

int main(int argc, char** argv)
{
    VantorApplication app(argc, argv);
    TestSyncPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSyncPage.moc"
