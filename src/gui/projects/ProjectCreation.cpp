/*
 * Creates backup and sync projects, either for one draft through a modal dialog or for the checked
 * drafts in one batch. Both ways rest on ProjectMaker's rules; the dialog stores its entries
 * directly in the click, while the batch copies the list's texts first and hands them to a
 * StoreJob, whose finished signal leads to batchFinished. Until then m_running keeps the batch's
 * type and result, and the four buttons of the drafts tab stay disabled. Once something was
 * created, the catalogue is told to refresh its marks. The target chosen last is kept in the
 * settings and shared by the dialogs and the batch.
 */
#include "projects/ProjectCreation.h"

#include "catalogue/DraftCatalogue.h"
#include "catalogue/MediaReferences.h"
#include "catalogue/TextFile.h"
#include "shell/IniFile.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/Settings.h"
#include "shell/TreeGrid.h"
#include "store/StoreJob.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <stdexcept>

namespace vantor {

namespace {

// The question before a batch of each type.
const char16_t* const kBackupConfirm =
    u"您在使用创建批量备份功能\n\n本功能将勾选的草稿,批量备份到指定目录\n\n点击Yes,开始选择备份到的目录。确定么?";
const char16_t* const kSyncConfirm =
    u"您在使用创建批量同步功能\n\n本功能将勾选的草稿,批量同步到指定目录\n\n点击Yes,开始选择同步到的目录。确定么?";

// Keeps `folder` as the place where the next folder choice for a target starts. A settings file that cannot be
// written costs only that, with a line.
void rememberTarget(MainWindow& window, const QString& folder)
{
    // Caught here because bsSkinButton17Click calls this after the draft entry is stored: an
    // exception passing through would skip closing the dialog and adding the media entries.
    try {
        Settings::setLastTargetFolder(folder);
    } catch (const IniWriteError& error) {
        window.logmsg(QObject::tr("无法记住选择的目标目录：%1").arg(QString::fromLocal8Bit(error.what())));
    }
}

// Turns the window's pointer into a reference, so callers need no null check; without a connection
// the exception ends the action before anything is stored.
Connection& storeOf(MainWindow& window)
{
    if (!window.store())
        throw std::runtime_error("no database connection");
    return *window.store();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

ProjectDialog::ProjectDialog(MainWindow& window, ProjectType type)
    : QDialog(&window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
    , m_window(window)
    , m_type(type)
{
    // Both kinds of dialog have the same fields and buttons; the object name tells them apart, and
    // m_type decides which kind of project the maker creates.
    setObjectName(type == ProjectType::Backup ? QStringLiteral("frm_addbf") : QStringLiteral("frm_addmod"));
    setWindowTitle(tr("选择目录"));
    setModal(true);

    auto* grid = new QGridLayout(this);
    auto edit = [this](const char* name) {
        auto* line = new QLineEdit(this);
        line->setObjectName(QLatin1String(name));
        line->setMinimumWidth(360);
        return line;
    };
    auto button = [this](const char* name, const QString& caption) {
        auto* pushButton = new QPushButton(caption, this);
        pushButton->setObjectName(QLatin1String(name));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter typed in the
        // target field would then press one of them, such as the folder chooser.
        pushButton->setAutoDefault(false);
        return pushButton;
    };
    bsSkinEdit1 = edit("bsSkinEdit1");
    // Name and source are shown but cannot be edited: showForDraft sets them, and
    // bsSkinButton17Click reads them back from these fields as its input.
    bsSkinEdit1->setEnabled(false);
    edtSrc = edit("edtSrc");
    edtSrc->setEnabled(false);
    edtDst = edit("edtDst");
    bsSkinButton1 = button("bsSkinButton1", QStringLiteral("..."));
    bsSkinButton1->setAccessibleName(tr("选择目标目录"));
    bsSkinButton17 = button("bsSkinButton17", tr("确认"));
    bsSkinButton16 = button("bsSkinButton16", tr("取消"));

    // Puts a caption in column 0 and its field in column 1 of the row; column 2 stays free for the
    // "..." button beside the target.
    auto label = [this, grid](const QString& caption, QLineEdit* buddy, int row) {
        auto* shown = new QLabel(caption, this);
        shown->setBuddy(buddy);
        grid->addWidget(shown, row, 0);
        grid->addWidget(buddy, row, 1);
    };
    label(tr("草稿名"), bsSkinEdit1, 0);
    label(tr("源目录"), edtSrc, 1);
    label(tr("目标目录"), edtDst, 2);
    grid->addWidget(bsSkinButton1, 2, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bsSkinButton17);
    buttons->addWidget(bsSkinButton16);
    grid->addLayout(buttons, 3, 0, 1, 3);
    // The dialog keeps the size its layout asks for and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(bsSkinButton1, &QPushButton::clicked, this, &ProjectDialog::bsSkinButton1Click);
    connect(bsSkinButton17, &QPushButton::clicked, this, &ProjectDialog::bsSkinButton17Click);
    connect(bsSkinButton16, &QPushButton::clicked, this, &ProjectDialog::bsSkinButton16Click);
}

ProjectDialog::~ProjectDialog() = default;

// The same dialog object serves one draft after another, so the target left from the previous
// draft has to be cleared. exec() returns after the dialog closes, whether by accept() or
// reject().
void ProjectDialog::showForDraft(const QString& name, const QString& folder)
{
    bsSkinEdit1->setText(name);
    edtSrc->setText(folder);
    edtDst->clear();
    exec();
}

// Centres the dialog again at each showing, since it is reused. With an available area of
// 1920x1040 at the origin and a dialog of 500x200, the centres are (959,519) and (249,99), so it
// moves to (710,420).
void ProjectDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void ProjectDialog::bsSkinButton1Click()
{
    // On the typed target (or its nearest existing parent); with none typed, where the last target was chosen.
    const QString start = edtDst->text().isEmpty() ? Settings::lastTargetFolder() : edtDst->text();
    QString folder;
    // A cancelled choice leaves both the typed target and the remembered folder as they were.
    if (!BrowseFolder(start, folder))
        return;
    edtDst->setText(folder);
    rememberTarget(m_window, folder);
}

// Checks run from cheap to costly: an empty target, a folder to be created, then the maker's own
// checks and the store. A return before accept() keeps the dialog open with its texts, so the user
// can correct the target and confirm again.
void ProjectDialog::bsSkinButton17Click()
{
    const QString name = bsSkinEdit1->text();
    const QString source = edtSrc->text();
    const QString target = edtDst->text();
    if (target.isEmpty()) {
        ShowInfo(tr("请先选择好目标目录!"), this);
        return;
    }
    // A typed target that is not there yet may be created, once the source and the texts allow the project; the
    // checks below then run on the new folder.
    if (!QFileInfo(target).isDir()) {
        const FolderRefusal refusal = checkTargetToCreate(source, target);
        if (refusal != FolderRefusal::None) {
            ErrorBox(refusalText(refusal));
            return;
        }
        // A relative path would be created under the process's current directory, wherever that
        // is, so it is refused as a target that does not exist. Native separators are converted
        // first because QDir works with forward slashes.
        if (!QDir::isAbsolutePath(QDir::fromNativeSeparators(target))) {
            ErrorBox(refusalText(FolderRefusal::TargetMissing));
            return;
        }
        if (!OfferToCreateFolder(target, refusalText(FolderRefusal::TargetMissing)))
            return;
    }
    // A maker of its own each time: it sees what other makers stored since.
    ProjectMaker maker(storeOf(m_window), m_type, [this](const QString& line) { m_window.logmsg(line); });
    const ProjectMaker::Attempt attempt = maker.storeDraftEntry(name, source, target);
    // Created is the one outcome that leaves the switch by break; the others return and keep the
    // dialog open.
    switch (attempt.outcome) {
    case ProjectMaker::Outcome::Refused:
        ErrorBox(refusalText(attempt.refusal));
        return;
    case ProjectMaker::Outcome::SharesCopy:
        ErrorBox(sharedCopyText() + QLatin1Char('\n') + attempt.otherDrafts.join(QStringLiteral("、")));
        return;
    case ProjectMaker::Outcome::Exists:
        ShowInfo(maker.existsText(), this);
        return;
    case ProjectMaker::Outcome::LookupFailed:
        ErrorBox(maker.lookupFailedText(name, attempt.reason));
        return;
    case ProjectMaker::Outcome::DraftFailed:
        return;
    case ProjectMaker::Outcome::Created:
        break;
    }
    rememberTarget(m_window, target);
    // Closes the dialog before the media entries are added. accept() hides the dialog without
    // destroying it, and the code goes on with local copies of the texts; exec() in showForDraft
    // returns once this slot has finished.
    accept();
    maker.addMediaEntries(name, source, target);
    m_window.draftCatalogue->refreshProtection(); // the draft now shows its mark
}

void ProjectDialog::bsSkinButton16Click()
{
    reject();
}

// ---------------------------------------------------------------------------------------------------------------

// The batch under way: what its end needs.
struct ProjectCreation::Batch
{
    // Set on the window's side before the job starts; the worker then reads it to choose what to
    // create, and batchFinished reads it for the final line.
    ProjectType type = ProjectType::Sync;
    ProjectBatchResult result;
};

ProjectCreation::ProjectCreation(MainWindow& window, DraftCatalogue& catalogue)
    : QObject(&window)
    , m_window(window)
    , m_catalogue(catalogue)
    , m_batch(new StoreJob(this))
{
    auto button = [&catalogue](const char* name, const QString& caption) {
        auto* pushButton = new QPushButton(caption, &catalogue);
        pushButton->setObjectName(QLatin1String(name));
        return pushButton;
    };
    bsSkinButton134 = button("bsSkinButton134", tr("创建批量同步项目"));
    bsSkinButton133 = button("bsSkinButton133", tr("创建批量备份项目"));
    // Before the stretch that ends the row.
    const int at = catalogue.toolStrip->count() - 1;
    // Both insertions use the same index, so the second button ends up left of the first. With
    // five items and the stretch at index 4, backup goes to 4, then sync takes 4 and pushes backup
    // to 5 and the stretch to 6.
    catalogue.toolStrip->insertWidget(at, bsSkinButton133);
    catalogue.toolStrip->insertWidget(at, bsSkinButton134);
    // Made after the list, shown before it: the keyboard goes along the row as it is shown, then into the list.
    QWidget::setTabOrder(catalogue.bsSkinButton28, bsSkinButton134);
    QWidget::setTabOrder(bsSkinButton134, bsSkinButton133);
    connect(bsSkinButton133, &QPushButton::clicked, this, &ProjectCreation::bsSkinButton133Click);
    connect(bsSkinButton134, &QPushButton::clicked, this, &ProjectCreation::bsSkinButton134Click);

    // Made once, as children of the window, and shown again for each draft whose picture is
    // clicked.
    frm_addbf = new ProjectDialog(window, ProjectType::Backup);
    frm_addmod = new ProjectDialog(window, ProjectType::Sync);
    connect(&catalogue, &DraftCatalogue::backupIconClicked, this, &ProjectCreation::openBackupDialog);
    connect(&catalogue, &DraftCatalogue::syncIconClicked, this, &ProjectCreation::openSyncDialog);

    connect(m_batch, &StoreJob::lineAdded, &window, &MainWindow::logmsg);
    connect(m_batch, &StoreJob::progressed, this, [this](qint64 done, qint64 total) {
        QProgressBar* bar = m_catalogue.ProgressBar6;
        bar->setRange(0, int(total));
        bar->setValue(int(done));
    });
    connect(m_batch, &StoreJob::finished, this, &ProjectCreation::batchFinished);
    // A load of the draft list and a batch must not write the store together; createBatch checks
    // isLoading() as well, so the rule does not rest on the buttons' state alone.
    connect(&catalogue, &DraftCatalogue::loadingChanged, this, [this](bool loading) {
        bsSkinButton133->setEnabled(!loading);
        bsSkinButton134->setEnabled(!loading);
    });
}

ProjectCreation::~ProjectCreation() = default;

// The maker is made for this one question and gets an empty log callback. Without a connection
// storeOf throws before the question is asked.
bool ProjectCreation::exist_prjbybf(const QString& source, const QString& target)
{
    return ProjectMaker(storeOf(m_window), ProjectType::Backup, {}).exists(source, target);
}

bool ProjectCreation::exist_prjbytb(const QString& source, const QString& target)
{
    return ProjectMaker(storeOf(m_window), ProjectType::Sync, {}).exists(source, target);
}

bool ProjectCreation::isCreating() const
{
    return m_batch->isActive();
}

void ProjectCreation::bsSkinButton133Click()
{
    createBatch(ProjectType::Backup);
}

void ProjectCreation::bsSkinButton134Click()
{
    createBatch(ProjectType::Sync);
}

void ProjectCreation::openBackupDialog(int row)
{
    openDialog(frm_addbf, row);
}

void ProjectCreation::openSyncDialog(int row)
{
    openDialog(frm_addmod, row);
}

// The row's texts are read at the click, so a folder edited in the list is the one the dialog
// shows. Refused while a run is active, as createBatch is.
void ProjectCreation::openDialog(ProjectDialog* dialog, int row)
{
    if (m_window.refuseWhileRunning())
        return;
    TreeGrid* grid = m_catalogue.NextGrid1;
    dialog->showForDraft(grid->cellText(DraftCatalogue::ColName, row), grid->cellText(DraftCatalogue::ColFolder, row));
}

// Asks, collects and starts, then returns while the batch is still running; batchFinished does the
// rest. Refusing the question or the folder choice ends it before any state has changed.
void ProjectCreation::createBatch(ProjectType type)
{
    // No new entries while a run works on the stored ones, nor a second batch beside the first, nor beside a load
    // of the draft list (one writer of the store at a time).
    if (m_window.refuseWhileRunning() || m_batch->isActive() || m_catalogue.isLoading())
        return;
    if (!AskYesNo(QString::fromUtf16(type == ProjectType::Backup ? kBackupConfirm : kSyncConfirm)))
        return;
    QString target;
    if (!BrowseFolder(Settings::lastTargetFolder(), target))
        return;
    rememberTarget(m_window, target);

    // The checked drafts as the list shows them now (edited folders included); year and month rows have no folder.
    QList<BatchDraft> drafts;
    TreeGrid* grid = m_catalogue.NextGrid1;
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (!grid->cellChecked(DraftCatalogue::ColCheck, row))
            continue;
        const QString source = grid->cellText(DraftCatalogue::ColFolder, row);
        if (!source.isEmpty())
            drafts.append({grid->cellText(DraftCatalogue::ColName, row), source});
    }
    // Shared between m_running and the worker's function, so the result the worker writes stays
    // alive until batchFinished has read it.
    auto batch = std::make_shared<Batch>();
    batch->type = type;
    m_running = batch;
    QProgressBar* bar = m_catalogue.ProgressBar6;
    // A QProgressBar with the range 0 to 0 shows a busy animation, so the maximum is at least 1:
    // no drafts give 0 to 1, three drafts give 0 to 3.
    bar->setRange(0, std::max<int>(1, int(drafts.size())));
    bar->setValue(0);
    // %v is the value and %m the maximum, so two of five reads "2/5 个草稿". batchFinished puts the
    // bar's usual format back.
    bar->setFormat(tr("%v/%m 个草稿"));
    bsSkinButton133->setEnabled(false);
    bsSkinButton134->setEnabled(false);
    m_catalogue.bsSkinButton27->setEnabled(false);
    m_catalogue.bsSkinButton28->setEnabled(false);
    // Target and drafts are captured by value, so the worker touches no widget, and it writes
    // through the connection the job passes in.
    m_batch->start(storeOf(m_window), [batch, target, drafts](Connection& store, StoreJobContext& job) {
        batch->result = createProjectBatch(store, batch->type, target, drafts, job);
    });
}

// Undoes what createBatch disabled, whether the batch succeeded or not, before anything below can
// return or throw.
void ProjectCreation::batchFinished(bool opened, const QString& error)
{
    bsSkinButton133->setEnabled(true);
    bsSkinButton134->setEnabled(true);
    m_catalogue.bsSkinButton27->setEnabled(true);
    m_catalogue.bsSkinButton28->setEnabled(true);
    m_catalogue.ProgressBar6->resetFormat();
    // Takes the batch out of m_running, so its data is released when this method ends.
    const std::shared_ptr<Batch> batch = std::exchange(m_running, nullptr);
    if (!batch)
        return;
    // Serves just for the wording of the final line, hence the empty log callback.
    const ProjectMaker maker(storeOf(m_window), batch->type, {});
    // A connection that could not be opened gives its reason in `error`; a failure while writing
    // gives it in the batch's storeError. The count below is logged after either of them too.
    if (!opened)
        m_window.logmsg(tr("无法连接数据库，未创建项目：%1").arg(error));
    else if (!batch->result.storeError.isEmpty())
        m_window.logmsg(tr("项目写入数据库失败，最后一批草稿未创建，此后的草稿未处理：%1").arg(batch->result.storeError));
    m_window.logmsg(maker.batchDoneLine(batch->result.created));
    if (batch->result.created > 0)
        m_window.draftCatalogue->refreshProtection(); // the drafts now show their marks
}

} // namespace vantor
