// The shared boxes: where the folder chooser starts, a chosen folder that is not there, and an address that nothing
// can open, shown in a real box whose button copies it.
#include "BoxAnswers.h"
#include "shell/MessageBoxes.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>

using namespace vantor;

// Drives BrowseFolder, OfferToCreateFolder and OpenAddress with the message box, the folder
// chooser and the address opener replaced by functions that record what they were given. A test
// queues the user's answers first, makes the call, then compares the result with the recorded
// boxes, start folders or addresses. The box and chooser replacements go in before every test
// function and data row; a test that needs an opener sets its own. The last test takes the box
// replacement out again and works a real QMessageBox from a timer.
class TestMessageBoxes : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and is not emptied between tests, so what one row creates
    // is still there for the next; each test uses its own names or tolerates existing ones.
    QTemporaryDir m_files;
    std::deque<QMessageBox::StandardButton> m_buttons; // the next boxes' answers; Ok when none is queued
    QList<MessageRequest> m_boxes;
    QStringList m_starts; // the start folder of every chooser opened
    // What the replaced chooser returns; no value means the user cancelled. init() leaves it
    // alone, so a test sets it before calling BrowseFolder.
    std::optional<QString> m_choice;

    // Native separators, because results are compared as plain strings with the texts and paths
    // the boxes show.
    QString path(const QString& relative) const { return QDir::toNativeSeparators(m_files.filePath(relative)); }

private slots:
    void init()
    {
        QVERIFY(m_files.isValid());
        m_buttons.clear();
        m_boxes.clear();
        m_starts.clear();
        // Tests fill m_buttons and read m_boxes after this call, so the handler has to work on
        // these members themselves.
        MessageBoxes::setHandlerForTesting(test::recordAndAnswer(m_boxes, m_buttons));
        MessageBoxes::setFolderChooserForTesting([this](const QString& start) {
            m_starts << start;
            return m_choice;
        });
    }
    // Empty functions remove the replacements. An opener set by a test may hold references to that
    // test's local variables, so it must not outlive the test.
    void cleanup()
    {
        MessageBoxes::setHandlerForTesting({});
        MessageBoxes::setFolderChooserForTesting({});
        MessageBoxes::setAddressOpenerForTesting({});
    }

    void chooserStartsOnTheNearestExistingFolder_data()
    {
        QTest::addColumn<QString>("start"); // relative to the files folder when it begins with '~'
        QTest::addColumn<QString>("expected");
        const QString home = QDir::toNativeSeparators(QDir::homePath());
        QTest::newRow("existing") << "~have" << "~have";
        // Neither "gone" nor "deeper" exists, so the search climbs two levels before it finds
        // "have".
        QTest::newRow("two levels missing") << "~have/gone/deeper" << "~have";
        QTest::newRow("a file") << "~have/file.txt" << "~have";
        QTest::newRow("empty: home") << "" << home;
        QTest::newRow("relative: home, not the working folder") << "have" << home;
    }
    void chooserStartsOnTheNearestExistingFolder()
    {
        QFETCH(QString, start);
        QFETCH(QString, expected);
        QVERIFY(QDir().mkpath(path(QStringLiteral("have"))));
        // Opening for writing creates the empty file that the "a file" row starts from.
        QFile file(path(QStringLiteral("have/file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const auto resolve = [this](const QString& text) {
            return text.startsWith(QLatin1Char('~')) ? path(text.mid(1)) : text;
        };
        m_choice = std::nullopt;
        // A value no chooser would return, so the check below proves that a cancelled choice
        // leaves the caller's variable untouched.
        QString chosen = QStringLiteral("unchanged");
        QVERIFY(!BrowseFolder(resolve(start), chosen));
        QCOMPARE(m_starts, QStringList{resolve(expected)});
        QCOMPARE(chosen, QStringLiteral("unchanged"));
        QVERIFY(m_boxes.isEmpty());
    }

    // A chosen folder that is not there is offered for creation: Yes creates it with its parents, No cancels the
    // choice, and a folder that cannot be made says so with the path and the reason.
    void missingChoiceIsOfferedForCreation()
    {
        QString chosen;
        m_choice = path(QStringLiteral("new/bak"));
        m_buttons = {QMessageBox::No};
        QVERIFY(!BrowseFolder(QString(), chosen));
        QVERIFY(chosen.isEmpty());
        // Looks at the parent "new" rather than "new/bak", so a half-made path would fail here
        // too.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("new"))));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].icon, QMessageBox::Question);
        QCOMPARE(m_boxes[0].text, QStringLiteral("文件夹不存在！\n") + path(QStringLiteral("new/bak"))
                                      + QStringLiteral("\n\n要创建这个文件夹吗？"));

        m_buttons = {QMessageBox::Yes};
        QVERIFY(BrowseFolder(QString(), chosen));
        QCOMPARE(chosen, path(QStringLiteral("new/bak")));
        QVERIFY(QFileInfo(path(QStringLiteral("new/bak"))).isDir());

        // A file where a parent folder should be.
        QFile file(path(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        m_boxes.clear();
        m_choice = path(QStringLiteral("plain/sub"));
        m_buttons = {QMessageBox::Yes};
        // Still holds "new/bak" from the successful call; without clearing, the check for an empty
        // result would fail.
        chosen.clear();
        QVERIFY(!BrowseFolder(QString(), chosen));
        QVERIFY(chosen.isEmpty());
        // Box 0 is the question answered with Yes, box 1 the failure report.
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(m_boxes[1].icon, QMessageBox::Critical);
        const QString prefix =
            QStringLiteral("无法创建文件夹：") + path(QStringLiteral("plain/sub")) + QStringLiteral("\n");
        // The reason's wording depends on the system, so only its presence after the path is
        // checked.
        QVERIFY2(m_boxes[1].text.startsWith(prefix) && m_boxes[1].text.size() > prefix.size(),
                 qPrintable(m_boxes[1].text));

        // A relative path is never made in the working folder, and nothing is asked.
        m_boxes.clear();
        QVERIFY(!OfferToCreateFolder(QStringLiteral("relative/sub")));
        QVERIFY(m_boxes.isEmpty());
    }

    void addressThatCannotBeOpenedIsShown_data()
    {
        QTest::addColumn<QUrl>("address");
        // "opens" is what the replaced opener returns; "handedOver" is whether it should be called
        // at all.
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<QString>("shown"); // empty: no box
        QTest::addColumn<QString>("lead");
        const QString noHandler = QStringLiteral("没有可以打开这个地址的浏览器或程序。请复制下面的地址，自行打开：");
        const QUrl page(QStringLiteral("https://help.example/vantor?a=1"));
        QTest::newRow("opened") << page << true << true << "" << "";
        QTest::newRow("no browser") << page << false << true << page.toString() << noHandler;
        const QUrl chat(QStringLiteral("tencent://message/?uin=12345&amp;Site=Vantor&amp;Menu=yes"));
        QTest::newRow("no messenger") << chat << false << true << chat.toString() << noHandler;
        QUrl guide = QUrl::fromLocalFile(m_files.filePath(QStringLiteral("guide.html")));
        // The section is not part of the file's path: guide.html exists, so the address must still
        // reach the opener with its fragment.
        guide.setFragment(QStringLiteral("connection"));
        QTest::newRow("local page with a section") << guide << false << true << guide.toString() << noHandler;
        const QUrl gone = QUrl::fromLocalFile(m_files.filePath(QStringLiteral("gone.html")));
        // The opener would report success here, so the box can only come from the check for the
        // file. It shows the native path, not the file URL.
        QTest::newRow("missing file: not handed over")
            << gone << true << false << path(QStringLiteral("gone.html")) << "找不到要打开的文件：";
    }
    void addressThatCannotBeOpenedIsShown()
    {
        QFETCH(QUrl, address);
        QFETCH(bool, opens);
        QFETCH(bool, handedOver);
        QFETCH(QString, shown);
        QFETCH(QString, lead);
        QFile guide(m_files.filePath(QStringLiteral("guide.html")));
        QVERIFY(guide.open(QIODevice::WriteOnly));
        QList<QUrl> handed;
        MessageBoxes::setAddressOpenerForTesting([&](const QUrl& url) {
            handed << url;
            return opens;
        });
        // OpenAddress returns true exactly in the rows where no box is expected.
        QCOMPARE(OpenAddress(address), shown.isEmpty());
        QCOMPARE(handed, handedOver ? QList<QUrl>{address} : QList<QUrl>());
        if (shown.isEmpty()) {
            QVERIFY(m_boxes.isEmpty());
            return;
        }
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(m_boxes[0].caption, QStringLiteral("提示"));
        QCOMPARE(m_boxes[0].text, lead + QStringLiteral("\n\n") + shown);
        // The text to copy is the bare address or path, without the lead sentence.
        QCOMPARE(m_boxes[0].copyText, shown);
    }

    // The real box: the address can be selected, and "复制地址" puts it on the clipboard.
    void copyButtonPutsTheAddressOnTheClipboard()
    {
        MessageBoxes::setHandlerForTesting({});
        MessageBoxes::setAddressOpenerForTesting([](const QUrl&) { return false; });
        // Otherwise text left from before could satisfy the final comparison.
        QApplication::clipboard()->clear();
        const QUrl address(QStringLiteral("https://help.example/vantor"));
        bool selectable = false;
        bool clicked = false;
        // OpenAddress blocks while the box is open, so the click is scheduled beforehand and runs
        // inside the box's own event loop. If no box is found, both flags stay false and the
        // checks below fail.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The object name Qt itself gives to the text label of a QMessageBox.
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            selectable = label && (label->textInteractionFlags() & Qt::TextSelectableByMouse);
            if (auto* copy = box->findChild<QPushButton*>(QStringLiteral("copyButton"))) {
                QTest::mouseClick(copy, Qt::LeftButton);
                clicked = true;
            }
        });
        QTimer::singleShot(5000, this, [] {
            if (QWidget* left = QApplication::activeModalWidget())
                left->close(); // a box left open fails below, not hangs
        });
        QVERIFY(!OpenAddress(address));
        QVERIFY(selectable);
        QVERIFY(clicked);
        QCOMPARE(QApplication::clipboard()->text(), address.toString());
    }
};

// Creates the application object that the widgets and the clipboard need, then runs the private
// slots.
QTEST_MAIN(TestMessageBoxes)
#include "TestMessageBoxes.moc"
