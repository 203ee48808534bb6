#include "shell/MainWindow.h"

#include "catalogue/DraftCatalogue.h"
#include "projects/ProjectCreation.h"
#include "projects/ProjectLists.h"
#include "notices/SupportNotices.h"
#include "platform/ProcessMemory.h"
#include "shell/CrashLog.h"
#include "shell/Logger.h"
#include "shell/MessageBoxes.h"
#include "shell/Version.h"
#include "transfer/BackupPage.h"
#include "transfer/SyncPage.h"
#include "transfer/SyncRuns.h"
#include "transfer/TransferRun.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QImage>
#include <QPainter>
#ifdef VANTOR_HAVE_QTSVG
#include <QSvgRenderer>
#endif
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

// The pictures are compiled into the static gui library; a static library's resources must be registered.
static void initVantorResources()
{
    Q_INIT_RESOURCE(vantor);
}

namespace vantor {

namespace {

MainWindow::ProcessExit& processExit()
{
    static MainWindow::ProcessExit exit;
    return exit;
}

// Working-set size, in units of 1000 bytes, above which the trimmer starts.
constexpr quint64 kTrimThreshold = 1500;

QIcon picture(const char* name, const QSize& size = QSize(64, 64))
{
    return QIcon(MainWindow::svgPixmap(name, size));
}

QLabel* pictureLabel(const char* name, const QSize& size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(MainWindow::svgPixmap(name, size));
    label->setFixedSize(size);
    return label;
}

} // namespace

// Our pictures are SVG resources, rendered here so that no image plugin is needed. A build without QtSvg (Windows)
// holds each picture as a PNG of twice its drawn size under the same name with .png, scaled down here.
QPixmap MainWindow::svgPixmap(const char* name, const QSize& size)
{
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QString resource = QStringLiteral(":/vantor/%1").arg(QLatin1String(name));
#ifdef VANTOR_HAVE_QTSVG
    QSvgRenderer renderer(resource);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
#else
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QString png = resource.left(resource.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".png");
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), QImage(png));
#endif
    return pixmap;
}

MainWindow::MainWindow(Connection* store, QWidget* parent)
    : QMainWindow(parent)
    , m_store(store)
    , m_logger(new Logger(this))
{
    initVantorResources();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowIcon(picture("app.svg"));
    // Single fixed border: minimise, system menu and close, no maximise.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 0);

    auto* topBand = new QWidget(central);
    topBand->setObjectName(QStringLiteral("topBand"));
    topBandLayout = new QHBoxLayout(topBand);
    topBandLayout->setContentsMargins(0, 0, 0, 0);
    auto* logo = pictureLabel("app.svg", QSize(28, 28), topBand);
    auto* title = new QLabel(tr("剪映草稿备份与同步"), topBand);
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold;"));
    topBandLayout->addWidget(logo);
    topBandLayout->addWidget(title);
    topBandLayout->addStretch();
    layout->addWidget(topBand);

    bsSkinPageControl2 = new QTabWidget(central);
    bsSkinPageControl2->setObjectName(QStringLiteral("bsSkinPageControl2"));
    bsSkinPageControl2->setIconSize(QSize(32, 32));
    auto* toolsPage = new QWidget;
    toolsPage->setObjectName(QStringLiteral("pageTools"));
    auto* productsPage = new QWidget;
    productsPage->setObjectName(QStringLiteral("pageProducts"));
    bsSkinPageControl2->addTab(toolsPage, picture("tools.svg"), tr("剪映工具"));
    bsSkinPageControl2->addTab(productsPage, picture("products.svg"), tr("我们的产品"));
    buildToolsPage(toolsPage);
    buildProductsPage(productsPage);
    supportNotices = new SupportNotices(*this);
    layout->addWidget(bsSkinPageControl2);
    setCentralWidget(central);

    bsSkinStatusBar1 = new QStatusBar(this);
    bsSkinStatusBar1->setObjectName(QStringLiteral("bsSkinStatusBar1"));
    bsSkinStatusBar1->setSizeGripEnabled(false);
    bsSkinStatusPanel1 = new QLabel(bsSkinStatusBar1);
    bsSkinStatusPanel1->setObjectName(QStringLiteral("bsSkinStatusPanel1"));
    bsSkinStatusBar1->addWidget(bsSkinStatusPanel1, 1);
    setStatusBar(bsSkinStatusBar1);

    connect(m_logger, &Logger::lineAdded, this, [this](const QString& line) { log_listbox->insertItem(0, line); });

    buildTray();

    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(4000);
    connect(Timer3, &QTimer::timeout, this, &MainWindow::Timer3Timer);
    Timer3->start();
    MMSave1 = new QTimer(this);
    MMSave1->setObjectName(QStringLiteral("MMSave1"));
    MMSave1->setInterval(1500);
    connect(MMSave1, &QTimer::timeout, this, &MainWindow::MMSave1Timer);

    setFixedSize(899, 752);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate();
}

MainWindow::~MainWindow() = default;

void MainWindow::FormCreate()
{
    setWindowTitle(QStringLiteral("Vantor") + GetProgramVersion());
    // The error hook is the application's notify() (VantorApplication); minimise-to-tray is in changeEvent().
    bsSkinPageControl9->setCurrentWidget(pageStart);
}

void MainWindow::buildToolsPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    bsSkinPageControl9 = new QTabWidget(page);
    bsSkinPageControl9->setObjectName(QStringLiteral("bsSkinPageControl9"));

    pageStart = new QWidget;
    pageStart->setObjectName(QStringLiteral("pageStart"));
    auto* startLayout = new QVBoxLayout(pageStart);
    auto* banner = pictureLabel("banner.svg", QSize(830, 212), pageStart);
    banner->setObjectName(QStringLiteral("banner"));
    startLayout->addWidget(banner, 0, Qt::AlignHCenter);
    Image2 = new QToolButton(pageStart);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setIcon(picture("start.svg", QSize(220, 72)));
    Image2->setIconSize(QSize(220, 72));
    Image2->setAutoRaise(true);
    Image2->setCursor(Qt::PointingHandCursor);
    Image2->setAccessibleName(tr("开始"));
    Image2->setToolTip(tr("开始"));
    startLayout->addStretch();
    startLayout->addWidget(Image2, 0, Qt::AlignHCenter);
    startLayout->addStretch();
    connect(Image2, &QToolButton::clicked, this, &MainWindow::Image2Click);

    pageDrafts = new QWidget;
    pageDrafts->setObjectName(QStringLiteral("pageDrafts"));
    auto* draftsLayout = new QVBoxLayout(pageDrafts);
    draftsLayout->setContentsMargins(0, 0, 0, 0);
    draftCatalogue = new DraftCatalogue(*this, pageDrafts);
    draftsLayout->addWidget(draftCatalogue);
    connect(this, &MainWindow::draftsPageEntered, draftCatalogue, &DraftCatalogue::pageEntered);
    pageSync = new QWidget;
    pageSync->setObjectName(QStringLiteral("pageSync"));
    pageBackup = new QWidget;
    pageBackup->setObjectName(QStringLiteral("pageBackup"));
    bsSkinPageControl9->addTab(pageStart, tr("开始"));
    bsSkinPageControl9->addTab(pageDrafts, tr("剪映草稿管理"));
    bsSkinPageControl9->addTab(pageSync, tr("同步..."));
    bsSkinPageControl9->addTab(pageBackup, tr("备份..."));
    layout->addWidget(bsSkinPageControl9, 1);
    projectLists = new ProjectLists(*this, pageSync, pageBackup);
    connect(this, &MainWindow::syncPageEntered, projectLists, &ProjectLists::syncPageEntered);
    connect(this, &MainWindow::backupPageEntered, projectLists, &ProjectLists::backupPageEntered);
    projectCreation = new ProjectCreation(*this, *draftCatalogue);
    syncPage = new SyncPage(*this, *projectLists);
    backupPage = new BackupPage(*this, *projectLists);

    bsSkinPanel33 = new QFrame(page);
    bsSkinPanel33->setObjectName(QStringLiteral("bsSkinPanel33"));
    bsSkinPanel33->setFrameShape(QFrame::StyledPanel);
    auto* panelLayout = new QVBoxLayout(bsSkinPanel33);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    log_listbox = new QListWidget(bsSkinPanel33);
    log_listbox->setObjectName(QStringLiteral("log_listbox"));
    log_listbox->setSelectionMode(QAbstractItemView::SingleSelection);
    log_listbox->setSortingEnabled(false);
    log_listbox->setAccessibleName(tr("日志"));
    // About six lines visible.
    log_listbox->setFixedHeight(log_listbox->fontMetrics().height() * 6 + 2 * log_listbox->frameWidth() + 12);
    panelLayout->addWidget(log_listbox);
    layout->addWidget(bsSkinPanel33);
    bsSkinPanel33->hide();

    connect(bsSkinPageControl9, &QTabWidget::currentChanged, this, &MainWindow::bsSkinPageControl9Change);
}

void MainWindow::buildProductsPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    auto* about = new QLabel(tr("Vantor：剪映草稿的备份、同步、还原与整理工具。"), page);
    about->setObjectName(QStringLiteral("productsAbout"));
    about->setWordWrap(true);
    layout->addWidget(about);
    bsSkinPageControl15 = new QTabWidget(page);
    bsSkinPageControl15->setObjectName(QStringLiteral("bsSkinPageControl15"));
    bsSkinTabSheet57 = new QWidget;
    bsSkinTabSheet57->setObjectName(QStringLiteral("bsSkinTabSheet57"));
    bsSkinPageControl15->addTab(bsSkinTabSheet57, tr("微信客服信息"));
    layout->addWidget(bsSkinPageControl15, 1);
}

void MainWindow::buildTray()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* show = PopupMenu1->addAction(tr("显示剪映辅助工具"), this, &MainWindow::ShowWindow1Click);
    show->setObjectName(QStringLiteral("ShowWindow1"));
    QFont bold = show->font();
    bold.setBold(true); // the menu's default item
    show->setFont(bold);
    PopupMenu1->setDefaultAction(show);
    PopupMenu1->addAction(tr("隐藏剪映辅助工具"), this, &MainWindow::HideWindow1Click)
        ->setObjectName(QStringLiteral("HideWindow1"));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(tr("退出程序"), this, &MainWindow::Exit1Click)->setObjectName(QStringLiteral("Exit1"));

    CoolTrayIcon1 = new QSystemTrayIcon(picture("app.svg"), this);
    CoolTrayIcon1->setObjectName(QStringLiteral("CoolTrayIcon1"));
    CoolTrayIcon1->setToolTip(QStringLiteral("Vantor"));
    CoolTrayIcon1->setContextMenu(PopupMenu1);
    connect(CoolTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            ShowWindow1Click();
    });
    // Without a notification area the program runs as a plain window.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        CoolTrayIcon1->show();
}

void MainWindow::logmsg(const QString& message)
{
    QString error;
    if (!m_logger->log(message, &error) && !m_logFailureReported.exchange(true))
        writeCrashLine(error);
}

bool MainWindow::refuseWhileRunning()
{
    if (!TransferRun::anyActive())
        return false;
    InfoBox(SyncRuns::busyText());
    return true;
}

bool MainWindow::askStopQuestion(const std::function<void()>& onYes)
{
    ++m_stopQuestions;
    emit stopQuestionOpened();
    const bool yes = AskYesNo(SyncRuns::stopQuestion());
    --m_stopQuestions;
    // The stop first, so that a held run does not take another file before it sees it.
    if (yes && onYes)
        onYes();
    emit stopQuestionClosed();
    return yes;
}

void MainWindow::addRunStopper(std::function<void()> stopAndWait)
{
    m_runStoppers.push_back(std::move(stopAndWait));
}

void MainWindow::bsSkinPageControl9Change(int /*index*/)
{
    QWidget* page = bsSkinPageControl9->currentWidget();
    if (page == pageStart) {
        bsSkinPanel33->hide();
    } else if (page == pageSync) {
        bsSkinPanel33->show();
        emit syncPageEntered();
    } else if (page == pageBackup) {
        bsSkinPanel33->show();
        emit backupPageEntered();
    } else if (page == pageDrafts) {
        bsSkinPanel33->show();
        emit draftsPageEntered();
    }
}

void MainWindow::Image2Click()
{
    bsSkinPageControl9->setCurrentWidget(pageDrafts);
}

void MainWindow::ShowWindow1Click()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::HideWindow1Click()
{
    showMinimized();
    hide();
}

void MainWindow::Exit1Click()
{
    close();
}

bool MainWindow::GetWindowWorkingSet(quint64* workingSet)
{
    std::error_code error;
    const std::uint64_t bytes = platform::residentBytes(error);
    *workingSet = error ? 0 : bytes;
    return true;
}

void MainWindow::Timer3Timer()
{
    Timer3->stop();
    quint64 workingSet = 0;
    if (GetWindowWorkingSet(&workingSet) && workingSet / 1000 > kTrimThreshold) {
        // Once started, the trimmer runs until the process ends.
        if (!MMSave1->isActive())
            MMSave1->start();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    Timer3->start();
}

void MainWindow::MMSave1Timer()
{
    if (m_trimming)
        return;
    m_trimming = true;
    platform::trimWorkingSet();
    m_trimming = false;
}

void MainWindow::setProcessExitForTesting(ProcessExit exit)
{
    processExit() = std::move(exit);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // During a run: No keeps the window and the run; Yes stops the run and waits for its end (within one file).
    if (TransferRun::anyActive()) {
        const bool stop = askStopQuestion([this] {
            for (const std::function<void()>& stopAndWait : m_runStoppers)
                stopAndWait();
        });
        if (!stop) {
            event->ignore();
            return;
        }
    }
    // Ends the process at once: no further window events, nothing after this point runs.
    if (processExit()) {
        event->accept();
        processExit()(0);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Minimise to the tray: a minimised window hides, and the tray icon brings it back.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && QSystemTrayIcon::isSystemTrayAvailable()
        && CoolTrayIcon1->isVisible())
        QTimer::singleShot(0, this, &QWidget::hide);
}

} // namespace vantor
