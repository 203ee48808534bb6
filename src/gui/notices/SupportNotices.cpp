/*
 * Adds the help and contact buttons to the top band, puts the QR picture on the support tab and
 * carries out the clicks. The help and chat handlers load a SupportConfig, work out an address
 * from it and pass it to open(), which drops whatever gives no valid URL. The WeChat handler
 * brings the support tab to the front, gets the picture's address and leaves download, check and
 * display to showwxkf. The chat and WeChat handlers share m_busy, so a click on one while the
 * other runs does nothing; the help handler does not look at it.
 */
#include "notices/SupportNotices.h"

#include "notices/Support.h"
#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/Waits.h"

#include <QApplication>
#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantor {

namespace {

// The function starts empty, and showwxkf takes empty to mean the system beep.
SupportNotices::Sound& soundOverride()
{
    static SupportNotices::Sound sound;
    return sound;
}

// A picture larger than this (decoded) is not shown.
constexpr int kDecodeLimitMb = 64;

// Marks a handler as running for as long as it lives.
class BusyGuard
{
public:
    // The flag must be false on entry: the destructor clears it unconditionally, so a nested guard
    // would release it too early. The handlers therefore test m_busy first.
    explicit BusyGuard(bool& busy)
        : m_busy(busy)
    {
        m_busy = true;
    }
    ~BusyGuard() { m_busy = false; }
    // A copy would clear the flag at its own end, while the first guard still lives.
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    bool& m_busy;
};

} // namespace

// Uses topBandLayout and bsSkinTabSheet57 at once, so the window must have built both before. The
// window is the QObject parent and deletes this object.
SupportNotices::SupportNotices(MainWindow& window)
    : QObject(&window)
    , m_window(window)
{
    QWidget* band = window.topBandLayout->parentWidget();
    bsSkinButton2 = new QPushButton(tr("使用帮助"), band);
    bsSkinButton2->setObjectName(QStringLiteral("bsSkinButton2"));
    bsSkinButton2->setAccessibleDescription(tr("打开使用帮助"));
    auto pictureButton = [band](const char* name, const char* picture, const QString& text,
                                const QString& description) {
        auto* button = new QToolButton(band);
        button->setObjectName(QLatin1String(name));
        button->setIcon(QIcon(MainWindow::svgPixmap(picture, QSize(96, 28))));
        button->setIconSize(QSize(96, 28));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(text);
        button->setAccessibleDescription(description);
        button->setToolTip(text);
        return button;
    };
    bsSkinButton8 = pictureButton("bsSkinButton8", "contact-chat.svg", tr("QQ交谈"), tr("用QQ联系客服"));
    bsSkinButton94 = pictureButton("bsSkinButton94", "contact-wechat.svg", tr("微信咨询"), tr("显示微信客服二维码"));
    window.topBandLayout->addWidget(bsSkinButton2);
    window.topBandLayout->addWidget(bsSkinButton8);
    window.topBandLayout->addWidget(bsSkinButton94);

    auto* page = new QVBoxLayout(window.bsSkinTabSheet57);
    auto* line = new QLabel(tr("微信扫码后，联系微信值守客服（请首选QQ客服咨询）："), window.bsSkinTabSheet57);
    line->setObjectName(QStringLiteral("supportCodeLine"));
    ASActiveButton13 = new QLabel(window.bsSkinTabSheet57);
    ASActiveButton13->setObjectName(QStringLiteral("ASActiveButton13"));
    ASActiveButton13->setFixedSize(120, 120);
    // Any downloaded picture is stretched to the 120 x 120 label without keeping its proportions.
    ASActiveButton13->setScaledContents(true);
    ASActiveButton13->setCursor(Qt::PointingHandCursor);
    ASActiveButton13->setAccessibleName(tr("微信客服二维码"));
    ASActiveButton13->setAccessibleDescription(tr("用微信扫码，联系微信值守客服"));
    ASActiveButton13->setPixmap(MainWindow::svgPixmap("support-code.svg", QSize(120, 120)));
    page->addWidget(line);
    page->addWidget(ASActiveButton13);
    page->addStretch();

    connect(bsSkinButton2, &QPushButton::clicked, this, &SupportNotices::bsSkinButton2Click);
    connect(bsSkinButton8, &QToolButton::clicked, this, &SupportNotices::bsSkinButton8Click);
    connect(bsSkinButton94, &QToolButton::clicked, this, &SupportNotices::bsSkinButton94Click);
}

SupportNotices::~SupportNotices() = default;

void SupportNotices::setSoundForTesting(Sound sound)
{
    soundOverride() = std::move(sound);
}

void SupportNotices::open(const QString& address, const SupportConfig& config) const
{
    // Relative addresses (the guide, docs/guide.html) are among the shipped files.
    const QUrl url = openableAddress(address, config.chatPrefix, Locations::shippedDir());
    if (!url.isValid())
        return;
    OpenAddress(url, &m_window);
}

void SupportNotices::bsSkinButton2Click()
{
    const SupportConfig config = SupportConfig::load();
    open(decipherAddress(config.help), config);
}

void SupportNotices::bsSkinButton8Click()
{
    if (m_busy)
        return;
    BusyGuard busy(m_busy);
    const SupportConfig config = SupportConfig::load();
    // "0" is what contactAddress receives if getpubkfqq leaves code unchanged.
    QString code = QStringLiteral("0");
    getpubkfqq(code, config);
    open(contactAddress(code, config), config);
}

void SupportNotices::bsSkinButton94Click()
{
    if (m_busy)
        return;
    BusyGuard busy(m_busy);
    m_window.bsSkinPageControl2->setCurrentIndex(1);
    sleepn(700);
    m_window.bsSkinPageControl15->setCurrentWidget(m_window.bsSkinTabSheet57);
    const QString address = getwxkf(SupportConfig::load());
    // Without an address nothing is downloaded and the picture already on the label stays.
    if (!address.isEmpty())
        showwxkf(address);
}

bool SupportNotices::showwxkf(const QString& address)
{
    const QByteArray picture = fetchSupportPicture(address, SupportConfig::load());
    sleepn(500);
    if (picture.isEmpty())
        return false;
    if (soundOverride())
        soundOverride()();
    else
        QApplication::beep();
    const int type = PictureType(picture);
    if (type != kPictureGif && type != kPictureJpeg && type != kPicturePng)
        return false;
    // The reader only borrows the buffer, so the buffer is declared first and outlives it. The
    // reader opens it itself.
    QBuffer buffer;
    buffer.setData(picture);
    QImageReader reader(&buffer);
    // Qt counts at least 4 bytes a pixel: 4000 x 4000 needs about 61 MB and passes, 5000 x 5000
    // about 95 MB and gives a null image. The limit is static in QImageReader and so holds for the
    // whole process.
    reader.setAllocationLimit(kDecodeLimitMb);
    const QImage image = reader.read();
    if (!image.isNull())
        ASActiveButton13->setPixmap(QPixmap::fromImage(image));
    return false;
}

} // namespace vantor
