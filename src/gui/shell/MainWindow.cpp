#include "shell/MainWindow.h"

#include "catalogue/DraftCatalogue.h"
#include "projects/ProjectCreation.h"
#include "projects/ProjectLists.h"
#include "notices/SupportNotices.h"
#include "platform/ProcessMemory.h"
#include "shell/CrashLog.h"
#include "shell/EnterKeyFilter.h"
#include "shell/Logger.h"
#include "shell/MessageBoxes.h"
#include "shell/Settings.h"
#include "shell/TreeGrid.h"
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
#include <QStyle>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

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

// What the caption bar and the frame take around the inner rectangle, generously (a Windows 10 caption with its
// invisible resize borders): placing keeps this much room so that the caption bar stays on the screen.
constexpr QMargins kFrameAllowance(8, 32, 8, 8);

// "left,top,width,height" with a positive size; nothing else.
std::optional<QRect> parseGeometry(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

// `wanted` made to lie within `room` where it can: as large as allowed, moved rather than cut. A window larger than
// the room (the minimum on a tiny screen) keeps its top-left corner at the room's.
QRect fitInto(QRect wanted, const QRect& room, const QSize& minimum)
{
    wanted.setSize(wanted.size().boundedTo(room.size()).expandedTo(minimum));
    const int left = std::max(room.left(), std::min(wanted.left(), room.right() + 1 - wanted.width()));
    const int top = std::max(room.top(), std::min(wanted.top(), room.bottom() + 1 - wanted.height()));
    wanted.moveTo(left, top);
    return wanted;
}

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
    // A sizeable border: minimise, maximise, system menu and close.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 0);

    auto* topBand = new QWidget(central);
    topBand->setObjectName(QStringLiteral("topBand"));
    topBandLayout = new QHBoxLayout(topBand);
    topBandLayout->setContentsMargins(0, 0, 0, 0);
    auto* logo = pictureLabel("app.svg", QSize(28, 28), topBand);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAccessibleName(tr("Vantor 图标"));
    logo->setAccessibleDescription(tr("剪映草稿备份与同步"));
    auto* title = new QLabel(tr("剪映草稿备份与同步"), topBand);
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold;"));
    topBandLayout->addWidget(logo);
    topBandLayout->addWidget(title);
    topBandLayout->addStretch();
    layout->addWidget(topBand);

    bsSkinPageControl2 = new QTabWidget(central);
    bsSkinPageControl2->setObjectName(QStringLiteral("bsSkinPageControl2"));
    bsSkinPageControl2->setIconSize(QSize(32, 32));
    bsSkinPageControl2->setAccessibleName(tr("功能页"));
    auto* toolsPage = new QWidget;
    toolsPage->setObjectName(QStringLiteral("pageTools"));
    auto* productsPage = new QWidget;
    productsPage->setObjectName(QStringLiteral("pageProducts"));
    bsSkinPageControl2->addTab(toolsPage, picture("tools.svg"), tr("剪映工具"));
    bsSkinPageControl2->addTab(productsPage, picture("products.svg"), tr("我们的产品"));
    // The tabs' pictures say what their captions say; the tooltip (a screen reader's description) says more.
    bsSkinPageControl2->setTabToolTip(0, tr("剪映草稿的管理、同步与备份"));
    bsSkinPageControl2->setTabToolTip(1, tr("关于 Vantor 与微信客服信息"));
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

    connect(m_logger, &Logger::lineAdded, this, [this](const QString& line) {
        // The line's size is measured once, here: without it the pane measures (lays out the text of) every line it
        // holds each time it lays itself out, which with thousands of lines written in quick succession held the
        // window for a fifth of a second at a time.
        auto* item = new QListWidgetItem(line);
        const QSize text = log_listbox->fontMetrics().size(0, line);
        const int margin = log_listbox->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, log_listbox) + 1;
        item->setSizeHint(QSize(text.width() + 2 * margin, text.height()));
        log_listbox->insertItem(0, item);
    });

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

    setMinimumSize(minimumWindowSize());
    restoreWindowPlace();

    // Every page's buttons exist by now, the dialogs of project creation included.
    EnterKeyFilter::install(this);
    FormCreate();
}

MainWindow::~MainWindow() = default;

void MainWindow::FormCreate()
{
    setWindowTitle(QStringLiteral("Vantor") + GetProgramVersion());
    // The error hook is the application's notify() (VantorApplication); minimise-to-tray is in changeEvent().
    bsSkinPageControl9->setCurrentWidget(pageStart);
    // The start button has the keyboard focus: Space or Enter starts, Ctrl+Tab goes through the pages.
    Image2->setFocus();
}

void MainWindow::buildToolsPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    bsSkinPageControl9 = new QTabWidget(page);
    bsSkinPageControl9->setObjectName(QStringLiteral("bsSkinPageControl9"));
    bsSkinPageControl9->setAccessibleName(tr("剪映工具"));

    pageStart = new QWidget;
    pageStart->setObjectName(QStringLiteral("pageStart"));
    auto* startLayout = new QVBoxLayout(pageStart);
    auto* banner = pictureLabel("banner.svg", QSize(830, 212), pageStart);
    banner->setObjectName(QStringLiteral("banner"));
    banner->setAccessibleName(tr("剪映草稿备份与同步"));
    banner->setAccessibleDescription(tr("草稿的备份、同步、还原与整理"));
    startLayout->addWidget(banner, 0, Qt::AlignHCenter);
    Image2 = new QToolButton(pageStart);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setIcon(picture("start.svg", QSize(220, 72)));
    Image2->setIconSize(QSize(220, 72));
    Image2->setAutoRaise(true);
    Image2->setCursor(Qt::PointingHandCursor);
    Image2->setAccessibleName(tr("开始"));
    Image2->setAccessibleDescription(tr("进入“剪映草稿管理”，列出本机的剪映草稿"));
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
    // At least three lines; about six at first, more as the window grows or the border between pages and log moves.
    const int lineHeight = log_listbox->fontMetrics().height() + 2;
    const int frame = 2 * log_listbox->frameWidth() + 4;
    log_listbox->setMinimumHeight(lineHeight * 3 + frame);
    panelLayout->addWidget(log_listbox);
    bsSkinPanel33->hide();

    pagesAndLog = new QSplitter(Qt::Vertical, page);
    pagesAndLog->setObjectName(QStringLiteral("pagesAndLog"));
    pagesAndLog->setChildrenCollapsible(false);
    pagesAndLog->addWidget(bsSkinPageControl9);
    pagesAndLog->addWidget(bsSkinPanel33);
    pagesAndLog->setStretchFactor(0, 4);
    pagesAndLog->setStretchFactor(1, 1);
    pagesAndLog->setSizes({preferredWindowSize().height(), lineHeight * 6 + frame});
    layout->addWidget(pagesAndLog, 1);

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
    bsSkinPageControl15->setAccessibleName(tr("我们的产品"));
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

bool MainWindow::askStopQuestion(const std::function<void()>& onYes, const QString& question)
{
    ++m_stopQuestions;
    emit stopQuestionOpened();
    const bool yes = AskYesNo(question.isEmpty() ? SyncRuns::stopQuestion() : question);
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
    // Focus that followed the user into a working page (from the start button, say) goes to the page's list, so
    // that the arrow keys and Space work at once; focus on the tab bar stays there.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && page && page->isAncestorOf(focus)) {
        QWidget* grid = page == pageDrafts ? static_cast<QWidget*>(draftCatalogue->NextGrid1)
                        : page == pageSync ? static_cast<QWidget*>(projectLists->NextGrid3)
                        : page == pageBackup ? static_cast<QWidget*>(projectLists->NextGrid4)
                                             : nullptr;
        if (grid)
            grid->setFocus(Qt::OtherFocusReason);
    }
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
        const bool stop = askStopQuestion(
            [this] {
                for (const std::function<void()>& stopAndWait : m_runStoppers)
                    stopAndWait();
            },
            SyncRuns::quitQuestion());
        if (!stop) {
            event->ignore();
            return;
        }
    }
    // Remembered now: nothing runs after the process ends below.
    saveWindowPlace();
    // Ends the process at once: no further window events, nothing after this point runs.
    if (processExit()) {
        event->accept();
        processExit()(0);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

QSize MainWindow::minimumWindowSize()
{
    return {1024, 640};
}

QSize MainWindow::preferredWindowSize()
{
    return {1440, 860};
}

QRect MainWindow::placeWindow(const QString& saved, const QList<QRect>& screens, const QRect& primary,
                              const QSize& preferred, const QSize& minimum)
{
    auto roomOf = [](const QRect& screen) { return screen.marginsRemoved(kFrameAllowance); };
    auto centredOnPrimary = [&](const QSize& size) {
        QRect centred(QPoint(0, 0), size.boundedTo(roomOf(primary).size()).expandedTo(minimum));
        centred.moveCenter(roomOf(primary).center());
        return fitInto(centred, roomOf(primary), minimum);
    };
    const std::optional<QRect> wanted = parseGeometry(saved);
    if (!wanted)
        return centredOnPrimary(preferred);
    // The screen under its middle; else the one it overlaps most (a screen that was unplugged, or one that
    // was larger): the window comes back in its size as far as the screen allows.
    const QRect* best = nullptr;
    qint64 bestOverlap = 0;
    for (const QRect& screen : screens) {
        if (screen.contains(wanted->center()))
            return fitInto(*wanted, roomOf(screen), minimum);
        const QRect overlap = screen.intersected(*wanted);
        if (!overlap.isEmpty() && qint64(overlap.width()) * overlap.height() > bestOverlap) {
            bestOverlap = qint64(overlap.width()) * overlap.height();
            best = &screen;
        }
    }
    if (best)
        return fitInto(*wanted, roomOf(*best), minimum);
    // On no screen present: the size it had, on the primary screen.
    return centredOnPrimary(wanted->size());
}

QString MainWindow::geometryText() const
{
    const QRect place = normalGeometry().isValid() ? normalGeometry() : geometry();
    return QStringLiteral("%1,%2,%3,%4").arg(place.left()).arg(place.top()).arg(place.width()).arg(place.height());
}

// On the screens present now, from the place remembered in ps.ini; see placeWindow.
void MainWindow::restoreWindowPlace()
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect primaryRoom = primary ? primary->availableGeometry() : QRect(0, 0, 1366, 728);
    setGeometry(placeWindow(Settings::windowGeometry(), screens, primaryRoom, preferredWindowSize(),
                            minimumWindowSize()));
}

// A settings file that cannot be written costs the remembered place, never the closing.
void MainWindow::saveWindowPlace()
{
    try {
        Settings::setWindowGeometry(geometryText());
    } catch (const std::exception& error) {
        writeCrashLine(QString::fromStdString(error.what()));
    } catch (...) {
        writeCrashLine(QStringLiteral("cannot remember the window's place"));
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Back from a dialog (project creation's questions and folder chooser, its single-project dialogs) or from
    // another program: the drafts' marks follow the projects made meanwhile.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_store
        && bsSkinPageControl9->currentWidget() == pageDrafts && draftCatalogue->CatalogueLoadCount > 0)
        draftCatalogue->refreshProtection();
    // Minimise to the tray: a minimised window hides, and the tray icon brings it back.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && QSystemTrayIcon::isSystemTrayAvailable()
        && CoolTrayIcon1->isVisible())
        QTimer::singleShot(0, this, &QWidget::hide);
}

} // namespace vantor
