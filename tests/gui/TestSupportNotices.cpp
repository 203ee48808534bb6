// The help and contact buttons of the main window against a small HTTP server on 127.0.0.1: contact codes, the
// QR page and picture, timeouts, oversized and redirected answers, and a window that keeps answering meanwhile.
#include "TestSupport.h"

#include "notices/HttpFetch.h"
#include "notices/Support.h"
#include "notices/SupportNotices.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/Settings.h"
#include "support/StringCipher.h"

#include <QBuffer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>

using namespace vantor;

namespace {

// Answers GET requests by path: a status line, extra header lines and a body, optionally after a delay; a path
// marked silent gets no answer at all. Every request's head is kept.
class HttpServer : public QObject
{
public:
    // The tests fill this either field by field or as a braced list in the declared order (body,
    // status, headers, delayMs, silent), so reordering the members changes what those lists mean.
    struct Answer
    {
        QByteArray body;
        QByteArray status = "200 OK";
        // Each line must bring its own line break, because serve() puts this block directly before
        // the blank line that ends the head.
        QByteArray headers; // "Name: value\r\n" lines
        int delayMs = 0;
        bool silent = false;
    };
    // The key is the request target with its leading slash. Indexing a new key creates a default
    // entry, so setting only the body is enough for an immediate 200 answer.
    QHash<QByteArray, Answer> answers;
    // Kept in order of arrival. Requests that end in a 404 or in silence are recorded too, so the
    // size counts every complete request.
    QList<QByteArray> heads;

    // Binds to a free port chosen by the system, so base() is meaningful only after this has
    // succeeded. The socket is also the context of its readyRead connection, which therefore ends
    // with the socket.
    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    // The name is matched without regard to case and together with its colon, so asking for
    // "Accept" does not find "Accept-Language". Trimming also removes the carriage return that
    // splitting at the line feed leaves behind. The result is empty when there was no request or
    // no such header.
    QByteArray lastHeader(const QByteArray& name) const
    {
        for (const QByteArray& line : heads.isEmpty() ? QList<QByteArray>() : heads.last().split('\n')) {
            if (line.toLower().startsWith(QByteArray(name.toLower() + ':')))
                return line.mid(name.size() + 1).trimmed();
        }
        return QByteArray();
    }

private:
    // A head may arrive in several pieces, so the bytes are gathered per socket and nothing is
    // answered until the blank line has come.
    void serve(QTcpSocket* socket)
    {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n"))
            return;
        heads << pending;
        // For "GET /qr.png HTTP/1.1" the second word is "/qr.png"; value() yields an empty path if
        // there is no second word.
        const QByteArray path = pending.split(' ').value(1);
        pending.clear();
        // Copied, not referenced, because the delayed call below outlives this function and the
        // test may change the table meanwhile.
        const Answer answer = answers.value(path, Answer{"", "404 Not Found", "", 0, false});
        if (answer.silent)
            return;
        // With the socket as context the pending call is dropped if the socket is destroyed before
        // the delay is over.
        QTimer::singleShot(answer.delayMs, socket, [socket, answer] {
            socket->write("HTTP/1.1 " + answer.status + "\r\nContent-Length: " + QByteArray::number(answer.body.size())
                          + "\r\nConnection: close\r\n" + answer.headers + "\r\n" + answer.body);
            // Closes only after the bytes written above have been sent.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

// Enciphers a setting with the key the program itself uses, so that the configuration written by a
// test can be deciphered by the code under test.
QString enc(const QString& plain)
{
    return QString::fromLatin1(EncipherText(plain.toStdString(), Settings::cipherKey().toStdString()));
}

// One solid colour makes a single sampled pixel enough to recognise the picture, even after JPEG
// compression.
QByteArray imageBytes(const char* format, const QColor& colour)
{
    QImage image(12, 12, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

class TestSupportNotices : public test::DataDirTestCase
{
    Q_OBJECT

private:
    // The window owns the notices object, so m_notices is valid only between init() and cleanup().
    // The server is a plain pointer created and deleted by those two.
    std::unique_ptr<MainWindow> m_window;
    SupportNotices* m_notices = nullptr;
    HttpServer* m_server = nullptr;
    QList<QUrl> m_opened;
    bool m_openerWorks = true; // false: no browser or messenger on the machine
    QList<MessageRequest> m_boxes;
    int m_sounds = 0;

    // Rewrites the whole file, so a key left out of this call is no longer set, whatever an
    // earlier call wrote. A test may call it repeatedly; the next click uses the new values.
    void configure(const QByteArray& lines)
    {
        const QString file = m_dir->filePath(QStringLiteral("vantor-support.ini"));
        QVERIFY(test::writeFile(file, "[support]\n" + lines));
        SupportConfig::setFilePathForTesting(file);
    }
    QColor pictureColour() const { return m_notices->ASActiveButton13->pixmap().toImage().pixelColor(6, 6); }

private slots:
    // Runs before each test function and each data row. The hooks record addresses, boxes and
    // sounds instead of letting them reach the desktop, and every box is answered at once with Ok,
    // so no click can block on a dialog.
    void init()
    {
        m_dir = std::make_unique<test::TempDataDir>();
        m_window = std::make_unique<MainWindow>(nullptr);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_notices = m_window->supportNotices;
        m_server = new HttpServer;
        QVERIFY(m_server->listen());
        m_opened.clear();
        m_boxes.clear();
        m_openerWorks = true;
        m_sounds = 0;
        MessageBoxes::setAddressOpenerForTesting([this](const QUrl& url) {
            m_opened << url;
            return m_openerWorks;
        });
        MessageBoxes::setHandlerForTesting([this](const MessageRequest& request) {
            m_boxes << request;
            return QMessageBox::Ok;
        });
        SupportNotices::setSoundForTesting([this] { ++m_sounds; });
        setHttpTimeoutForTesting(1500); // short for the silent site, ample for the local answers
    }
    // The hooks capture this object and are global to the program, so they are taken out before
    // the objects they served are destroyed.
    void cleanup()
    {
        MessageBoxes::setAddressOpenerForTesting({});
        MessageBoxes::setHandlerForTesting({});
        SupportNotices::setSoundForTesting({});
        SupportConfig::setFilePathForTesting(QString());
        setHttpTimeoutForTesting(0);
        delete m_server;
        m_window.reset();
        m_dir.reset();
    }

    void namedControls()
    {
        for (const char* name : {"bsSkinButton2", "bsSkinButton8", "bsSkinButton94", "ASActiveButton13"})
            QVERIFY2(m_window->findChild<QWidget*>(QLatin1String(name)), name);
        QCOMPARE(m_notices->ASActiveButton13->size(), QSize(120, 120));
    }

    void helpOpensTheGuideOrTheConfiguredPage()
    {
        // A local page (the shipped default is the guide beside the program).
        const QString guide = m_dir->filePath(QStringLiteral("guide.html"));
        QVERIFY(test::writeFile(guide, "<p>guide</p>"));
        configure("help=" + enc(guide).toUtf8());
        QTest::mouseClick(m_notices->bsSkinButton2, Qt::LeftButton);
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened[0].toLocalFile(), guide);
        configure("help=" + enc(QStringLiteral("https://help.example/vantor")).toUtf8());
        // Calls the click handler directly; the real mouse click above has already shown that the
        // button is connected to it.
        m_notices->bsSkinButton2Click();
        // value() gives an empty address if nothing was opened, so the comparison fails instead of
        // reading past the list.
        QCOMPARE(m_opened.value(1), QUrl(QStringLiteral("https://help.example/vantor")));
        // What may not be handed to the desktop, or what does not decipher, opens nothing.
        configure("help=" + enc(QStringLiteral("javascript:alert(1)")).toUtf8());
        m_notices->bsSkinButton2Click();
        // Written without enc(), so this is text that was never enciphered.
        configure("help=0123");
        m_notices->bsSkinButton2Click();
        // Still the two earlier addresses: both refusals are silent, with no box either.
        QCOMPARE(m_opened.size(), 2);
        QVERIFY(m_boxes.isEmpty());
    }

    // With nothing on the machine to open them, the help page and the messenger link are shown to be copied.
    void addressesThatCannotOpenAreShown()
    {
        // The opener still records each address but reports failure, so both lists reach two
        // entries.
        m_openerWorks = false;
        configure("help=" + enc(QStringLiteral("https://help.example/vantor")).toUtf8()
                  + "\nvendorsite=" + m_server->base().toUtf8());
        m_server->answers["/pubkfqq.html"].body = "12345";
        QTest::mouseClick(m_notices->bsSkinButton2, Qt::LeftButton);
        QTest::mouseClick(m_notices->bsSkinButton8, Qt::LeftButton);
        QCOMPARE(m_opened.size(), 2);
        QCOMPARE(m_boxes.size(), 2);
        const QStringList shown = {QStringLiteral("https://help.example/vantor"),
                                   QStringLiteral("tencent://message/?uin=12345&amp;Site=Vantor&amp;Menu=yes")};
        // The box text ends with a blank line and the address, while the text to copy is the
        // address alone.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(m_boxes[i].icon, QMessageBox::Warning);
            QVERIFY2(m_boxes[i].text.endsWith(QStringLiteral("\n\n") + shown[i]), qPrintable(m_boxes[i].text));
            QCOMPARE(m_boxes[i].copyText, shown[i]);
        }
    }

    // Contacts 1 to 4 are configured, so "3" finds its own address and "7" falls back to the
    // default. A longer number such as 12345 goes into the messenger link, and a body that is not
    // purely digits is never put into a link.
    void messengerFollowsTheContactCode_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: the page is never answered
        QTest::addColumn<QString>("opened");
        QTest::newRow("3") << QByteArray("3") << "https://c.example/3";
        QTest::newRow("3 and a line break") << QByteArray("3\r\n") << "https://c.example/3";
        QTest::newRow("12345") << QByteArray("12345") << "tencent://message/?uin=12345&amp;Site=Vantor&amp;Menu=yes";
        QTest::newRow("7") << QByteArray("7") << "https://c.example/default";
        QTest::newRow("not digits") << QByteArray("12&x=1") << "https://c.example/default";
        QTest::newRow("unreachable") << QByteArray() << "https://c.example/default";
    }
    void messengerFollowsTheContactCode()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, opened);
        // The site address is stored plain, the contact addresses enciphered.
        QByteArray lines = "vendorsite=" + m_server->base().toUtf8()
                           + "\ndefaultcontact=" + enc(QStringLiteral("https://c.example/default")).toUtf8() + "\n";
        for (int i = 1; i <= 4; ++i)
            lines += "contact" + QByteArray::number(i) + "=" + enc(QStringLiteral("https://c.example/%1").arg(i)).toUtf8()
                     + "\n";
        configure(lines);
        if (answer.isEmpty())
            m_server->answers["/pubkfqq.html"].silent = true;
        else
            m_server->answers["/pubkfqq.html"].body = answer;
        // The handler returns only once the answer or the timeout has come, so the results can be
        // checked straight away.
        QTest::mouseClick(m_notices->bsSkinButton8, Qt::LeftButton);
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened[0].toString(), opened);
        // Holds for the silent row too: a timeout is not followed by a second attempt.
        QCOMPARE(m_server->heads.size(), 1);
        QCOMPARE(m_server->lastHeader("User-Agent"), QByteArray("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)"));
        QCOMPARE(m_server->lastHeader("Accept-Language"), QByteArray("zh-cn"));
    }

    void withoutSitesNothingIsRequested()
    {
        const QString guide = m_dir->filePath(QStringLiteral("guide.html"));
        QVERIFY(test::writeFile(guide, "<p>guide</p>"));
        // The fragment is joined to the path before enciphering; the checks below want it back as
        // a fragment, not as part of the file name.
        configure("defaultcontact=" + enc(guide + QStringLiteral("#contact")).toUtf8());
        m_notices->bsSkinButton8Click();
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened[0].toLocalFile(), guide);
        QCOMPARE(m_opened[0].fragment(), QStringLiteral("contact"));
        const QColor before = pictureColour();
        m_notices->bsSkinButton94Click();
        // The click shows the contact tab even when there is no site to ask.
        QCOMPARE(m_window->bsSkinPageControl15->currentWidget(), m_window->bsSkinTabSheet57);
        QCOMPARE(pictureColour(), before);
        QCOMPARE(m_server->heads.size(), 0);
    }

    // The server does not exist yet when the rows are built, so %1 stands for its address, filled
    // in by the test once the port is known.
    void supportPicture_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("sounds");
        const QByteArray png = imageBytes("PNG", Qt::red);
        QTest::newRow("png") << QByteArray("<p>[[%1qr.png]]</p>") << png << QByteArray() << true << 1;
        QTest::newRow("jpeg") << QByteArray("[[%1qr.png]]") << imageBytes("JPG", Qt::red) << QByteArray() << true << 1;
        // The bytes arrive, hence the sound, but the shown picture stays as it was.
        QTest::newRow("bitmap: sound, no change") << QByteArray("[[%1qr.png]]") << imageBytes("BMP", Qt::red)
                                                  << QByteArray() << false << 1;
        QTest::newRow("no markers") << QByteArray("<p>%1qr.png</p>") << png << QByteArray() << false << 0;
        // The body still begins with a complete PNG, so it is the length, the PNG plus 2 MiB, that
        // keeps it from being shown.
        QTest::newRow("over 2 MiB") << QByteArray("[[%1qr.png]]") << png + QByteArray(2 * 1024 * 1024, '\0')
                                    << QByteArray() << false << 0;
        QTest::newRow("redirect to http") << QByteArray("[[%1moved]]") << png
                                          << QByteArray("Location: %1qr.png\r\n") << true << 1;
        // The picture is still available over HTTP, so an unchanged label shows that the redirect
        // was not followed.
        QTest::newRow("redirect to ftp") << QByteArray("[[%1moved]]") << png
                                         << QByteArray("Location: ftp://127.0.0.1/qr.png\r\n") << false << 0;
        QTest::newRow("not a picture address") << QByteArray("[[file:///etc/passwd]]") << png << QByteArray()
                                               << false << 0;
    }
    void supportPicture()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, picture);
        QFETCH(QByteArray, headers);
        QFETCH(bool, shown);
        QFETCH(int, sounds);
        const QByteArray base = m_server->base().toUtf8();
        configure("supportsite=" + base + "\n");
        m_server->answers["/wxkf/wxkf.html"].body = page.replace("%1", base);
        m_server->answers["/qr.png"].body = picture;
        m_server->answers["/moved"] = {"", "302 Found", headers.replace("%1", base), 0, false};
        const QColor before = pictureColour();
        // Starts from another tab, so that index 1 below can only come from the click.
        m_window->bsSkinPageControl2->setCurrentIndex(0);
        QTest::mouseClick(m_notices->bsSkinButton94, Qt::LeftButton);
        QCOMPARE(m_window->bsSkinPageControl2->currentIndex(), 1);
        QCOMPARE(m_window->bsSkinPageControl15->currentWidget(), m_window->bsSkinTabSheet57);
        QCOMPARE(m_sounds, sounds);
        if (shown) {
            // Limits instead of exact red, because JPEG does not keep colours exactly.
            QVERIFY(pictureColour().red() > 200 && pictureColour().green() < 60);
            // The last request is the one for the picture, after the redirect in that row; it must
            // name the site as its referrer.
            QCOMPARE(m_server->lastHeader("Referer"), base);
        } else {
            QCOMPARE(pictureColour(), before);
        }
    }

    // The handler waits in an event loop. The timer fires in it after 50 ms, well before the
    // answer at 300 ms, and the 2000 ms timeout leaves ample room. One request and one opened
    // address prove that the nested click did nothing.
    void theWindowAnswersWhileARequestWaits()
    {
        configure("vendorsite=" + m_server->base().toUtf8() + "\n");
        m_server->answers["/pubkfqq.html"] = {"12345", "200 OK", "", 300, false};
        setHttpTimeoutForTesting(2000);
        bool ranMeanwhile = false;
        QTimer::singleShot(50, this, [&] {
            ranMeanwhile = true;
            // A second click while the first waits is ignored.
            m_notices->bsSkinButton8Click();
        });
        m_notices->bsSkinButton8Click();
        QVERIFY(ranMeanwhile);
        QCOMPARE(m_server->heads.size(), 1);
        QCOMPARE(m_opened.size(), 1);
    }
};

QTEST_MAIN(TestSupportNotices)
#include "TestSupportNotices.moc"
