#pragma once

// What the window tests of the run pages ("同步...", "备份...") share: the real main window offscreen on a fresh data
// folder and store, projects written straight into the store, every box recorded with queued answers, the log
// pane's lines, tree snapshots, and a gate that holds a run's worker in the engine's hook.
#include "TestSupport.h"

#include "projects/ProjectEntries.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "store/Connection.h"
#include "transfer/RunPage.h"
#include "transfer/SyncEngine.h"
#include "transfer/TransferRun.h"

#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <deque>
#include <initializer_list>
#include <thread>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace vantor::test {

// relative path → bytes and last-write time of every file under `root`.
using Snapshot = QMap<QString, QPair<QByteArray, qint64>>;

inline Snapshot snapshot(const QString& root)
{
    Snapshot files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path),
                     {test::readFile(path), QFileInfo(path).lastModified().toMSecsSinceEpoch()});
    }
    return files;
}

inline bool hasTemporaryFiles(const QString& root)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (it.next().contains(QLatin1String(".vantor-tmp-")))
            return true;
    }
    return false;
}

// A status line of the sync page's run timer ("正在统计: …", "正在同步: …"; empty before the first one).
inline bool isStatusLine(const QString& line)
{
    return line.isEmpty() || line.startsWith(QStringLiteral("正在"));
}

// Sets or clears the immutable flag (root on ext4 and the like): a file that no deletion can remove.
inline bool setImmutable(const QString& path, bool on)
{
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
#else
    Q_UNUSED(path);
    Q_UNUSED(on);
    return false;
#endif
}

// The test case's state and steps; the test case calls initFixture() and cleanupFixture() from its init() and
// cleanup() slots, and sets m_runPage when it opens the window.
class RunPageFixture
{
protected:
    explicit RunPageFixture(ProjectType type)
        : m_type(type)
    {
    }

    ProjectType m_type;
    std::unique_ptr<TempDataDir> m_data;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<Connection> m_store;
    std::unique_ptr<MainWindow> m_window;
    RunPage* m_runPage = nullptr;
    // Every box shown, in order; questions (Yes and No) take the next queued answer (No when none), others OK.
    QList<MessageRequest> m_boxes;
    std::deque<QMessageBox::StandardButton> m_answers;
    std::function<void(const MessageRequest&)> m_whileAsked; // runs while a question is open
    QList<int> m_exits;
    QStringList m_immutable;
    // The gate that holds the run's worker in the engine's hook (released by a stop, too).
    std::atomic<bool> m_gateOpen{true};
    std::atomic<bool> m_gateReached{false};

    void initFixture()
    {
        m_data = std::make_unique<TempDataDir>();
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid() && m_files->isValid());
        m_boxes.clear();
        m_answers.clear();
        m_whileAsked = {};
        m_exits.clear();
        MainWindow::setProcessExitForTesting([this](int code) { m_exits << code; });
        MessageBoxes::setHandlerForTesting([this](const MessageRequest& request) {
            m_boxes << request;
            if (!(request.buttons & QMessageBox::Yes))
                return QMessageBox::Ok;
            if (m_whileAsked)
                m_whileAsked(request);
            if (m_answers.empty())
                return QMessageBox::No;
            const auto answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
    }

    void cleanupFixture()
    {
        m_gateOpen = true;
        m_runPage = nullptr;
        m_window.reset();
        m_store.reset();
        for (const QString& file : std::as_const(m_immutable))
            setImmutable(file, false);
        m_immutable.clear();
        MessageBoxes::setHandlerForTesting({});
        MainWindow::setProcessExitForTesting({});
        m_files.reset();
        m_data.reset();
    }

    QString path(const QString& relative) const { return QDir::toNativeSeparators(m_files->filePath(relative)); }
    // The tests' plain literals, read as UTF-8 like the sources.
    QString path(const char* relative) const { return path(QString::fromUtf8(relative)); }

    bool openMainWindow(const QString& connString)
    {
        m_store = openFirstStore(*m_data, connString);
        if (!m_store)
            return false;
        m_window = std::make_unique<MainWindow>(m_store.get());
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    // A project of the fixture's type: the draft entry and one media entry per file (copy:
    // <target>/media/<name>), ticked or not. Returns the ids, the draft entry's first.
    QList<qint64> addProject(const QString& name, const QString& draft, const QString& target,
                             const QStringList& media = {}, bool ticked = true)
    {
        QList<qint64> ids;
        auto insert = [&](const QString& source, const QString& copy, bool isDraft) {
            Dataset last;
            if (insertProjectEntry(*m_store, m_type, name, source, copy, isDraft)
                && OpenQuery(*m_store, last, QStringLiteral("SELECT MAX(id) AS id FROM tb_draft_info"))) {
                ids << last.value(0, QStringLiteral("id")).toLongLong();
                setEntryCheck(*m_store, ids.last(), ticked);
            }
        };
        insert(path(draft), path(target), true);
        for (const QString& file : media)
            insert(path(file), path(target + QStringLiteral("/media/") + QFileInfo(file).fileName()), false);
        return ids;
    }
    // The same with the tests' plain literals (UTF-8, like the sources).
    QList<qint64> addProject(const char* name, const char* draft, const char* target,
                             std::initializer_list<const char*> media = {}, bool ticked = true)
    {
        QStringList files;
        for (const char* file : media)
            files << QString::fromUtf8(file);
        return addProject(QString::fromUtf8(name), QString::fromUtf8(draft), QString::fromUtf8(target), files, ticked);
    }

    // id → ifcheck of the stored entries.
    QMap<qint64, bool> storedEntries() const
    {
        QMap<qint64, bool> entries;
        Dataset rows;
        if (OpenQuery(*m_store, rows, QStringLiteral("SELECT id, ifcheck FROM tb_draft_info")))
            for (int row = 0; row < rows.recordCount(); ++row)
                entries.insert(rows.value(row, QStringLiteral("id")).toLongLong(),
                               sqlBool(rows.value(row, QStringLiteral("ifcheck"))));
        return entries;
    }

    void write(const QString& relative, const QByteArray& bytes) { QVERIFY(writeFile(path(relative), bytes)); }
    void write(const char* relative, const QByteArray& bytes) { write(QString::fromUtf8(relative), bytes); }

    int lineCount() const { return m_window->log_listbox->count(); }
    // The pane's texts since `from` lines were there, oldest first, without time stamps.
    QStringList linesSince(int from) const
    {
        QStringList lines;
        for (int i = lineCount() - from - 1; i >= 0; --i) {
            const QString line = m_window->log_listbox->item(i)->text();
            lines << line.mid(line.indexOf(QLatin1String("  ")) + 2);
        }
        return lines;
    }
    // The same without the run timer's status lines.
    QStringList eventsSince(int from) const
    {
        QStringList lines = linesSince(from);
        lines.removeIf(isStatusLine);
        return lines;
    }

    QStringList boxTexts() const
    {
        QStringList texts;
        for (const MessageRequest& box : m_boxes)
            texts << box.text;
        return texts;
    }

    static void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    static bool waitForIdle(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([] { return !TransferRun::anyActive(); }, timeoutMs);
    }

    // Holds the worker in the hook at the first call where `when` holds, until m_gateOpen or a stop.
    void holdRunWhen(std::function<bool(transfer::SyncEngine&)> when)
    {
        m_gateOpen = false;
        m_gateReached = false;
        transfer::SyncEngine& engine = m_runPage->run()->engine();
        m_runPage->setRunHookForTesting([this, &engine, when] {
            if (m_gateOpen || !when(engine))
                return;
            m_gateReached = true;
            while (!m_gateOpen && !engine.StopRequested)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }

    // A draft holding one file larger than the engine copies on helper threads, so that it is copied on the run's
    // own thread where the hook sees it; and a second draft after it. The run is held inside the large file.
    void makeLargeFileProjects()
    {
        write("src/a-big/big.bin", QByteArray(12 << 20, 'b'));
        write("src/b-small/small.txt", "small");
        QVERIFY(QDir().mkpath(path("dst")));
        addProject("a-big", "src/a-big", "dst");
        addProject("b-small", "src/b-small", "dst");
        holdRunWhen([](transfer::SyncEngine& engine) {
            return QString::fromStdString(engine.StatusText()).endsWith(QLatin1String("big.bin"));
        });
    }
};

} // namespace vantor::test
