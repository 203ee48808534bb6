/*
 * Shows the drafts known to the store as a grid of years, months and drafts, beside a pane with
 * the cover, name and folder of the row last visited. startLoad gives the import to a worker job;
 * the rows come back through showHandedOver while the worker is still writing, and loadFinished
 * settles the result on the window's thread. m_pending tells which load may still touch the grid,
 * and m_shownOrder holds the order to return to when a load fails after its rows were shown. Once
 * the grid is filled, refreshProtection marks the drafts that have backup or sync projects.
 */
#include "catalogue/DraftCatalogue.h"

#include "catalogue/DraftImport.h"
#include "catalogue/DraftIndex.h"
#include "catalogue/DraftLocation.h"
#include "catalogue/DraftProtection.h"
#include "projects/ProjectCreation.h"
#include "projects/ProjectEntries.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/TreeGrid.h"
#include "store/Connection.h"
#include "store/StoreJob.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>
#include <vector>

namespace vantor {

namespace {

// Returned by reference so that the test setter can assign to it and today() can read it. An empty
// function means that the system date counts.
DraftCatalogue::Clock& clockOverride()
{
    static DraftCatalogue::Clock clock;
    return clock;
}

DraftCatalogue::FolderOpener& folderOpenerOverride()
{
    static DraftCatalogue::FolderOpener opener;
    return opener;
}

// The year of this date is the last year row of the grid, so a replaced clock also changes how
// many rows a listing gets.
QDate today()
{
    return clockOverride() ? clockOverride()() : QDate::currentDate();
}

// Only an existing folder is handed on; what the file browser makes of it is not looked at.
void openFolder(const QString& folder)
{
    // Year and month rows have no folder text, so a double click on them ends here.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    if (folderOpenerOverride())
        folderOpenerOverride()(folder);
    else
        OpenAddress(QUrl::fromLocalFile(folder)); // a box with the path when nothing can open it
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
}

QLabel* wrappingLabel(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

const QString kDraftCover = QStringLiteral("draft_cover.jpg");
// Levels count from the top of the tree: a year is 0, a month 1, a draft 2. Code that walks all
// rows tests this level, because years and months have a check box and a name too.
constexpr int kDraftLevel = 2;

} // namespace

// What a load on the worker brings back.
struct DraftCatalogue::Load
{
    DraftOrder order = DraftOrder::Modified;
    bool countsAsFirstLoad = false;
    QString doneLine;
    CatalogueLoad loaded;       // written by the worker
    bool shownEarly = false;    // on the window's thread: the rows were shown before they were written
};

DraftCatalogue::DraftCatalogue(MainWindow& window, QWidget* parent)
    : QWidget(parent)
    , m_window(window)
    , m_load(new StoreJob(this))
{
    setObjectName(QStringLiteral("DraftCatalogue"));
    auto* layout = new QVBoxLayout(this);

    toolStrip = new QHBoxLayout;
    auto* film = new QLabel(this);
    film->setObjectName(QStringLiteral("stripPicture1"));
    film->setPixmap(MainWindow::svgPixmap("strip-film.svg", QSize(96, 28)));
    film->setAccessibleName(tr("剪映草稿管理"));
    film->setAccessibleDescription(tr("草稿列表的工具栏"));
    auto* clapper = new QLabel(this);
    clapper->setObjectName(QStringLiteral("stripPicture2"));
    clapper->setPixmap(MainWindow::svgPixmap("strip-clapper.svg", QSize(28, 28)));
    clapper->setAccessibleName(tr("草稿"));
    clapper->setAccessibleDescription(tr("排序与创建批量项目的按钮"));
    auto button = [this](const char* name, const QString& text) {
        auto* pushButton = new QPushButton(text, this);
        pushButton->setObjectName(QLatin1String(name));
        return pushButton;
    };
    bsSkinButton27 = button("bsSkinButton27", tr("按照草稿修改时间排序"));
    bsSkinButton28 = button("bsSkinButton28", tr("按照草稿创建时间排序"));
    bsSkinButton17 = button("bsSkinButton17", tr("获取本机剪映所有草稿"));
    // Hidden, yet still connected below. Its slot reads the stored rows without running an import.
    bsSkinButton17->hide();
    toolStrip->addWidget(film);
    toolStrip->addWidget(clapper);
    toolStrip->addWidget(bsSkinButton27);
    toolStrip->addWidget(bsSkinButton28);
    toolStrip->addWidget(bsSkinButton17);
    toolStrip->addStretch();
    layout->addLayout(toolStrip);

    auto* body = new QHBoxLayout;
    NextGrid1 = new TreeGrid(this);
    NextGrid1->setObjectName(QStringLiteral("NextGrid1"));
    NextGrid1->setAccessibleName(tr("草稿列表"));
    NextGrid1->setAccessibleDescription(tr("空格勾选草稿，回车打开草稿文件夹，Ctrl+A 全选"));
    buildGrid();
    body->addWidget(NextGrid1, 1);

    auto* details = new QVBoxLayout;
    auto* coverRow = new QHBoxLayout;
    coverRow->addWidget(caption(tr("草稿封面："), this), 0, Qt::AlignTop);
    imgCover = new QLabel(this);
    imgCover->setObjectName(QStringLiteral("imgCover"));
    imgCover->setFixedSize(160, 120);
    imgCover->setAlignment(Qt::AlignCenter);
    imgCover->setCursor(Qt::PointingHandCursor);
    imgCover->setAccessibleName(tr("草稿封面"));
    imgCover->setAccessibleDescription(tr("选中草稿的封面图片"));
    coverRow->addWidget(imgCover);
    details->addLayout(coverRow);
    details->addWidget(caption(tr("草稿名："), this));
    bsSkinStdLabel61 = wrappingLabel("bsSkinStdLabel61", this);
    bsSkinStdLabel61->setAccessibleName(tr("草稿名"));
    details->addWidget(bsSkinStdLabel61);
    details->addWidget(caption(tr("草稿地址【双击可以打开】："), this));
    bsSkinStdLabel71 = wrappingLabel("bsSkinStdLabel71", this);
    bsSkinStdLabel71->setCursor(Qt::PointingHandCursor);
    bsSkinStdLabel71->setAccessibleName(tr("草稿地址"));
    // QLabel has no signal for a double click, so eventFilter catches it for this label.
    bsSkinStdLabel71->installEventFilter(this);
    details->addWidget(bsSkinStdLabel71);
    details->addStretch();
    ProgressBar6 = new QProgressBar(this);
    ProgressBar6->setObjectName(QStringLiteral("ProgressBar6"));
    ProgressBar6->setRange(0, 100);
    ProgressBar6->setValue(0);
    details->addWidget(ProgressBar6);
    auto* detailsPane = new QWidget(this);
    detailsPane->setObjectName(QStringLiteral("draftDetails"));
    detailsPane->setLayout(details);
    detailsPane->setFixedWidth(250);
    body->addWidget(detailsPane);
    layout->addLayout(body, 1);

    connect(bsSkinButton17, &QPushButton::clicked, this, &DraftCatalogue::bsSkinButton17Click);
    connect(bsSkinButton27, &QPushButton::clicked, this, &DraftCatalogue::bsSkinButton27Click);
    connect(bsSkinButton28, &QPushButton::clicked, this, &DraftCatalogue::bsSkinButton28Click);
    connect(NextGrid1, &TreeGrid::cellClicked, this, &DraftCatalogue::NextGrid1CellClick);
    connect(NextGrid1, &TreeGrid::headerClicked, this, &DraftCatalogue::NextGrid1HeaderClick);
    connect(NextGrid1, &TreeGrid::rowDoubleClicked, this, &DraftCatalogue::NextGrid1DblClick);
    // Moving through the rows by keyboard only updates the details; the icon signals and the check
    // box logic belong to cellClicked.
    connect(NextGrid1, &TreeGrid::keyboardRowChanged, this, &DraftCatalogue::showDetails);
    connect(m_load, &StoreJob::progressed, this, [this](qint64 done, qint64 total) {
        // The range goes first, because QProgressBar ignores a value outside its current range.
        // With a range left at 0 to 50, a report of 80 out of 200 would otherwise be dropped.
        ProgressBar6->setRange(0, int(total));
        ProgressBar6->setValue(int(done));
    });
    connect(m_load, &StoreJob::finished, this, &DraftCatalogue::loadFinished);
}

DraftCatalogue::~DraftCatalogue() = default;

void DraftCatalogue::buildGrid()
{
    NextGrid1->header()->setVisible(true);
    NextGrid1->setGridLines(true);
    NextGrid1->setImages({
        {MainWindow::svgPixmap("backup.svg", QSize(16, 16)), tr("备份"), tr("为这个草稿创建备份项目")},
        {MainWindow::svgPixmap("sync.svg", QSize(16, 16)), tr("同步"), tr("为这个草稿创建同步项目")},
    });
    auto column = [](GridColumnKind kind, const QString& caption, int width,
                     Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
        GridColumn made;
        made.kind = kind;
        made.caption = caption;
        made.width = width;
        made.alignment = alignment;
        return made;
    };
    GridColumn check = column(GridColumnKind::CheckBox, QString(), 19, Qt::AlignCenter);
    check.headerPicture = TreeGrid::checkHeaderPicture(this);
    check.headerAccessibleName = tr("全选");
    check.headerAccessibleDescription = tr("勾选全部草稿，第一行已勾选时全部取消");
    GridColumn name = column(GridColumnKind::Tree, tr("草稿名"), 400);
    name.sortable = true;
    GridColumn progress = column(GridColumnKind::Progress, tr("进度..."), 60);
    progress.hidden = true;
    GridColumn folder = column(GridColumnKind::MultiLineText, tr("路径"), 300);
    folder.sortable = true;
    folder.editable = true;
    folder.elide = Qt::ElideMiddle;
    folder.stretch = true;
    GridColumn number = column(GridColumnKind::Text, tr("编号"), 40);
    number.sortable = true;
    // The order of this list fixes the column numbers, and it has to agree with the Col constants
    // by which the rest of the code addresses cells: check, backup, sync, name, progress, folder,
    // number. The hidden progress column counts as well, so removing it would shift the folder and
    // the number.
    for (const GridColumn& each : {check, column(GridColumnKind::Image, tr("备份"), 50, Qt::AlignCenter),
                                   column(GridColumnKind::Image, tr("同步"), 50, Qt::AlignCenter), name, progress,
                                   folder, number})
        NextGrid1->addColumn(each);
}

// Throws when the window has no database, so callers can use the reference without a test.
// pageEntered and refreshProtection ask the window themselves, because they must also work without
// one.
Connection& DraftCatalogue::store() const
{
    Connection* connection = m_window.store();
    if (!connection)
        throw std::runtime_error("no database connection");
    return *connection;
}

// Collects the ticked drafts in grid order. Ticked years and months are skipped: ticking a month
// counts only through the drafts under it that are ticked themselves.
QList<DraftEntry> DraftCatalogue::checkedDrafts() const
{
    QList<DraftEntry> drafts;
    for (int row = 0; row < NextGrid1->rowCount(); ++row) {
        if (NextGrid1->level(row) == kDraftLevel && NextGrid1->cellChecked(ColCheck, row))
            drafts.append({NextGrid1->cellText(ColName, row), NextGrid1->cellText(ColFolder, row)});
    }
    return drafts;
}

// Reads the state from the name cell's tooltip, which refreshProtection fills for drafts with
// projects and empties for the others. Any other use of that tooltip would make a draft count as
// protected.
bool DraftCatalogue::isProtected(int row) const
{
    return NextGrid1->level(row) == kDraftLevel && !NextGrid1->cellToolTip(ColName, row).isEmpty();
}

// A green disc with a white tick, drawn here so that it needs no picture file.
QIcon DraftCatalogue::protectedMark()
{
    // Drawn on the first call and kept, at the pixel ratio of that moment. The coordinates below
    // are in the 14 by 14 logical square; at a ratio of 2 the pixmap has 28 by 28 pixels.
    static const QIcon mark = [] {
        const qreal ratio = qGuiApp->devicePixelRatio();
        QPixmap pixmap(QSize(14, 14) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2E, 0x9D, 0x4A));
        painter.drawEllipse(QRectF(0.5, 0.5, 13, 13));
        QPen tick(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        QPainterPath path;
        path.moveTo(3.8, 7.2);
        path.lineTo(6.0, 9.6);
        path.lineTo(10.4, 4.6);
        painter.drawPath(path);
        // The painter has to let go of the pixmap before the icon takes it.
        painter.end();
        return QIcon(pixmap);
    }();
    return mark;
}

void DraftCatalogue::setClockForTesting(Clock clock)
{
    clockOverride() = std::move(clock);
}

void DraftCatalogue::setFolderOpenerForTesting(FolderOpener opener)
{
    folderOpenerOverride() = std::move(opener);
}

bool DraftCatalogue::isLoading() const
{
    return m_load->isActive();
}

void DraftCatalogue::pageEntered()
{
    // Without a database (the window opened without one) there is nothing to list.
    if (!m_window.store())
        return;
    // Projects made or deleted on the other tabs since.
    if (CatalogueLoadCount != 0) {
        refreshProtection();
        return;
    }
    startLoad(DraftOrder::Modified, true, QString()); // a first load under way already goes on
}

// Runs the import on the calling thread, unlike startLoad, and returns when it is over. It leaves
// the rows of the grid as they are.
void DraftCatalogue::Button3Click()
{
    const DraftImportResult result =
        importDraftIndex(store(), getbasedraftPath(), [this](int done, int total) {
            ProgressBar6->setRange(0, total);
            ProgressBar6->setValue(done);
        });
    // Logged before the result is tested, so that a failed import still leaves its lines in the
    // log.
    for (const QString& line : result.logLines)
        m_window.logmsg(line);
    // The handler that called the import ends here; the error goes to the crash log.
    if (!result.ok)
        throw std::runtime_error(result.error.toStdString());
}

void DraftCatalogue::bsSkinButton17Click()
{
    fillCatalogue(DraftOrder::Modified);
}

void DraftCatalogue::bsSkinButton27Click()
{
    startLoad(DraftOrder::Modified, false, tr("按照草稿修改时间排序"));
}

void DraftCatalogue::bsSkinButton28Click()
{
    startLoad(DraftOrder::Created, false, tr("按照草稿创建时间排序"));
}

// Starts the import and listing on the worker, or returns false and changes nothing when a load or
// a project batch is running. The slots in this file ignore the result, so a click at such a time
// is simply dropped. Success or failure of a started load is known only in loadFinished.
bool DraftCatalogue::startLoad(DraftOrder order, bool countsAsFirstLoad, const QString& doneLine)
{
    // One writer of the store at a time: a project batch under way finishes first.
    if (m_load->isActive() || (m_window.projectCreation && m_window.projectCreation->isCreating()))
        return false;
    auto load = std::make_shared<Load>();
    load->order = order;
    load->countsAsFirstLoad = countsAsFirstLoad;
    load->doneLine = doneLine;
    // What the worker needs, read here: it touches no widget and no setting of the window.
    const QString root = getbasedraftPath();
    const int lastYear = today().year();
    const QChar separator = LocaleDateSeparator();
    // Fetched before anything is changed: if there is no database the exception leaves the buttons
    // enabled and no load pending.
    Connection& connection = store();
    // From here on this load is the one allowed to fill the grid; showHandedOver compares against
    // it.
    m_pending = load;
    bsSkinButton27->setEnabled(false);
    bsSkinButton28->setEnabled(false);
    emit loadingChanged(true);
    // The listing of the rows comes back before they are written: the window rebuilds the grid while the worker
    // writes. `self` is only used by that call, on the window's thread, while this object's job exists.
    DraftCatalogue* self = this;
    // The lambda holds the load by value, so the record stays alive for as long as the worker
    // needs it, even if m_pending is cleared first. The worker uses the connection it is given,
    // not the window's.
    m_load->start(connection, [load, root, lastYear, separator, self](Connection& own, StoreJobContext& job) {
        load->loaded = loadDraftCatalogue(
            own, root, load->order, kFirstYear, lastYear, separator,
            [&job](int done, int total) { job.progress(done, total); },
            [&job, load, self](DraftListing listing) {
                // The listing is moved into the closure, so the worker keeps no reference to the
                // rows that the window's thread is reading.
                job.handOver([load, self, listing = std::move(listing)] { self->showHandedOver(load, listing); });
            });
    });
    return true;
}

// Shows the rows while their import is still being written. m_shownOrder stays untouched, so it
// still names the order of the last load that went through, which restoreListing needs if this one
// fails.
void DraftCatalogue::showHandedOver(const std::shared_ptr<Load>& load, const DraftListing& listing)
{
    // A call that arrives after its load has finished, or after another one took its place, must
    // not overwrite the grid.
    if (m_pending != load)
        return;
    showListing(listing);
    // Set only after the grid is filled, since loadFinished takes it to mean that the rows need
    // not be shown again.
    load->shownEarly = true;
}

// Brings the grid back to what the store holds after rows were shown whose import then failed. It
// reads in the order last shown successfully. If there was no such listing, or the store cannot be
// read, the grid is emptied and the order forgotten, so that no unwritten rows stay on view.
void DraftCatalogue::restoreListing()
{
    DraftListing listing;
    QString error;
    if (m_shownOrder
        && readDraftListing(store(), *m_shownOrder, kFirstYear, today().year(), LocaleDateSeparator(), &listing,
                            &error)) {
        showListing(listing);
        return;
    }
    NextGrid1->clear();
    m_shownOrder.reset();
}

// Ends a load on the window's thread. The order of the steps matters, because several of them may
// throw: first the buttons and the signal, then the log, then the grid, and only then the errors.
void DraftCatalogue::loadFinished(bool opened, const QString& error)
{
    bsSkinButton27->setEnabled(true);
    bsSkinButton28->setEnabled(true);
    emit loadingChanged(false);
    // Cleared before any exception can leave this method, so a failed load does not stay pending
    // and a late hand-over is ignored.
    const std::shared_ptr<Load> load = std::exchange(m_pending, nullptr);
    if (!load)
        return;
    if (!opened) {
        const QString line = tr("无法连接数据库，草稿列表未更新：%1").arg(error);
        m_window.logmsg(line);
        throw std::runtime_error(line.toStdString());
    }
    const CatalogueLoad& loaded = load->loaded;
    for (const QString& line : loaded.import.logLines)
        m_window.logmsg(line);
    // The rows on view came from an import that did not succeed, so they are replaced before the
    // error is thrown.
    if (load->shownEarly && !loaded.import.ok)
        restoreListing();
    // The handler ends here as the import's caller would; the error goes to the crash log.
    if (!loaded.import.ok)
        throw std::runtime_error(loaded.import.error.toStdString());
    if (!loaded.listed)
        throw std::runtime_error("cannot read the drafts from draft_info: " + loaded.listError.toStdString());
    if (!load->shownEarly)
        showListing(loaded.listing);
    // Reached only when both the import and the listing succeeded; a failed load changes neither
    // the remembered order nor the count.
    m_shownOrder = load->order;
    if (load->countsAsFirstLoad)
        ++CatalogueLoadCount;
    if (!load->doneLine.isEmpty())
        m_window.logmsg(load->doneLine);
}

// Reads the stored drafts on the window's thread, without an import. The grid and the remembered
// order change only after the reading has succeeded, so an error leaves the old rows in place.
void DraftCatalogue::fillCatalogue(DraftOrder order)
{
    DraftListing listing;
    QString error;
    if (!readDraftListing(store(), order, kFirstYear, today().year(), LocaleDateSeparator(), &listing, &error))
        throw std::runtime_error("cannot read the drafts from draft_info: " + error.toStdString());
    showListing(listing);
    m_shownOrder = order;
}

void DraftCatalogue::showListing(const DraftListing& listing)
{
    fillGrid(listing);
    // The newest drafts end the list (the newest month last, its drafts in order): in view, not below the fold.
    NextGrid1->scrollToBottom();
}

// Rebuilds the whole grid from the listing: a row for each year, under it the months that have
// drafts, and under those the drafts. With 5 drafts in March and 2 in July, a year gets one row of
// its own, two month rows and seven draft rows.
void DraftCatalogue::fillGrid(const DraftListing& listing)
{
    TreeGrid::BulkUpdate bulk(*NextGrid1);
    NextGrid1->clear();
    // Years and months get kNoImage in both icon columns, so a click there matches neither icon
    // number in NextGrid1CellClick.
    auto setIcons = [this](int row, int backup, int sync) {
        NextGrid1->setCellText(ColBackup, row, QString::number(backup));
        NextGrid1->setCellText(ColSync, row, QString::number(sync));
    };
    // Every year has its row; a month has one only when drafts were last modified in it.
    for (int year = listing.firstYear; year <= listing.lastYear; ++year) {
        const int yearRow = NextGrid1->appendRow();
        NextGrid1->setCellText(ColName, yearRow, tr("%1年").arg(year));
        setIcons(yearRow, kNoImage, kNoImage);
        NextGrid1->selectRow(yearRow);
        for (int month = 1; month <= 12; ++month) {
            const std::vector<DraftListing::Draft>& drafts = listing.month(year, month);
            if (drafts.empty())
                continue;
            const int monthRow = NextGrid1->appendChild(yearRow);
            NextGrid1->setCellText(ColName, monthRow, tr("%1月").arg(month));
            setIcons(monthRow, kNoImage, kNoImage);
            // The grid keeps copies of its own, made on this thread: the texts of a listing made on the loader's
            // thread would outlive the load scattered among the freed rows in that thread's heap, and every later
            // load would allocate around them (measured: a third slower).
            NextGrid1->appendChildren(monthRow, int(drafts.size()), [&drafts](int i, std::vector<QVariant>& cells) {
                const DraftListing::Draft& draft = drafts[size_t(i)];
                cells[ColName] = QString(draft.name.constData(), draft.name.size());
                cells[ColBackup] = kBackupImage;
                cells[ColSync] = kSyncImage;
                cells[ColFolder] = QString(draft.folder.constData(), draft.folder.size());
            });
        }
    }
    // Clearing the grid also removed the marks, so they are worked out again for the new rows.
    refreshProtection();
}

// Brings the marks of all draft rows in line with the projects in the store, without rebuilding
// the rows. Without a database the project list stays empty, and marks left from before are
// removed.
void DraftCatalogue::refreshProtection()
{
    QHash<QString, QList<DraftProject>> projects;
    if (Connection* connection = m_window.store())
        readDraftProjects(*connection, projects);
    TreeGrid::BulkUpdate bulk(*NextGrid1);
    for (int row = 0; row < NextGrid1->rowCount(); ++row) {
        if (NextGrid1->level(row) != kDraftLevel)
            continue;
        // A library of thousands of drafts with few projects: an unmarked draft without projects costs no key.
        if (projects.isEmpty() && NextGrid1->cellToolTip(ColName, row).isEmpty())
            continue;
        // The lookup uses the key that draftFolderKey makes of the path, not the path as the grid
        // shows it.
        const auto found = projects.constFind(draftFolderKey(NextGrid1->cellText(ColFolder, row)));
        if (found == projects.cend() || found->isEmpty()) {
            NextGrid1->setCellMark(ColName, row, QIcon());
            NextGrid1->setCellToolTip(ColName, row, QString());
            continue;
        }
        // One line per project, backups first; the store keeps no time of a project's runs.
        QStringList lines;
        // Going through the list once per type puts the backups first and keeps the order within a
        // type: sync A, backup B, sync C gives the lines B, A, C.
        for (const ProjectType type : {ProjectType::Backup, ProjectType::Sync}) {
            for (const DraftProject& project : *found) {
                if (project.type == type)
                    lines << (type == ProjectType::Backup ? tr("已有备份项目，目标：%1") : tr("已有同步项目，目标：%1"))
                                 .arg(project.target);
            }
        }
        NextGrid1->setCellMark(ColName, row, protectedMark());
        // This text is also what isProtected looks at, so the mark and the tooltip have to be set
        // and cleared together.
        NextGrid1->setCellToolTip(ColName, row, lines.join(QLatin1Char('\n')));
    }
}

// Shows the row's details on every click, then acts by column. The icon columns emit their signal
// only when the cell holds the number of that icon. A click on a draft's own check box is left to
// the grid.
void DraftCatalogue::NextGrid1CellClick(int column, int row)
{
    showDetails(row);

    const QString icon = NextGrid1->cellText(column, row);
    if (column == ColBackup && icon == QString::number(kBackupImage)) {
        emit backupIconClicked(row);
    } else if (column == ColSync && icon == QString::number(kSyncImage)) {
        emit syncIconClicked(row);
    } else if (column == ColCheck && NextGrid1->childCount(row) > 0) {
        // A year or a month: it and every row under it flip, each on its own. The grid must not flip the clicked
        // box once more when the button comes up (or for the space key).
        NextGrid1->cancelPendingFlip();
        TreeGrid::BulkUpdate bulk(*NextGrid1);
        // Relies on the rows under a parent following it directly. For a parent in row 4 with a
        // child count of 3, rows 4 to 7 flip; a ticked row among unticked ones becomes the only
        // unticked one.
        const int last = row + NextGrid1->childCount(row);
        for (int r = row; r <= last; ++r)
            NextGrid1->setCellChecked(ColCheck, r, !NextGrid1->cellChecked(ColCheck, r));
    }
}

void DraftCatalogue::showDetails(int row)
{
    const QString folder = NextGrid1->cellText(ColFolder, row);
    bsSkinStdLabel61->setText(NextGrid1->cellText(ColName, row));
    bsSkinStdLabel71->setText(folder);
    // The labels' accessible names are their captions; what they show is read as their description.
    bsSkinStdLabel61->setAccessibleDescription(bsSkinStdLabel61->text());
    bsSkinStdLabel71->setAccessibleDescription(folder);
    // A cover that cannot be read leaves the last one in place; year and month rows have no folder.
    QImage cover;
    if (!folder.isEmpty() && cover.load(folder + QDir::separator() + kDraftCover)) {
        // Scaled to device pixels and then labelled with the ratio, so the picture stays sharp on
        // dense screens. In the 160 by 120 label at a ratio of 2, a 1920 by 1080 cover becomes 320
        // by 180 pixels and is shown as 160 by 90.
        const qreal ratio = imgCover->devicePixelRatioF();
        QPixmap picture = QPixmap::fromImage(cover.scaled(imgCover->contentsRect().size() * ratio,
                                                          Qt::KeepAspectRatio, Qt::SmoothTransformation));
        picture.setDevicePixelRatio(ratio);
        imgCover->setPixmap(picture);
    }
}

void DraftCatalogue::NextGrid1HeaderClick(int column)
{
    if (column != ColCheck || NextGrid1->rowCount() == 0)
        return;
    // The first row alone decides, and all rows get the same state, unlike the flip of a year or
    // month. If row 0 is unticked everything is ticked, whatever the other rows hold.
    const bool check = !NextGrid1->cellChecked(ColCheck, 0);
    TreeGrid::BulkUpdate bulk(*NextGrid1);
    for (int row = 0; row < NextGrid1->rowCount(); ++row)
        NextGrid1->setCellChecked(ColCheck, row, check);
}

void DraftCatalogue::NextGrid1DblClick()
{
    // Negative when no row is selected.
    const int row = NextGrid1->selectedRow();
    if (row >= 0)
        openFolder(NextGrid1->cellText(ColFolder, row));
}

// Opens the path that the label shows, which is the one from the last showDetails call, not
// necessarily that of the selected row.
void DraftCatalogue::bsSkinStdLabel71DblClick()
{
    openFolder(bsSkinStdLabel71->text());
}

bool DraftCatalogue::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == bsSkinStdLabel71 && event->type() == QEvent::MouseButtonDblClick) {
        bsSkinStdLabel71DblClick();
        // The double click is used up here, so the label does not handle it as well; all other
        // events go on to the base class.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantor
