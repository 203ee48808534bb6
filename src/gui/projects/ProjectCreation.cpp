/*
 * Creates backup and sync projects from drafts, one at a time through a dialog or for all checked
 * rows in a batch. Both ways go through ProjectMaker: storeDraftEntry checks the folders, looks
 * for other drafts sharing the copy folder and for an equal project, then inserts the draft entry;
 * addMediaEntries follows with an entry for each media file. The maker reports outcomes and leaves
 * the wording to its callers, which use message boxes in the dialog and log lines in the batch.
 * ProjectCreation owns the wiring: buttons and icon clicks of the catalogue lead here, and new
 * projects lead back to refreshProtection.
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

#include <stdexcept>

namespace vantor {

namespace {

// The texts that differ between the two types.
struct CreationTexts
{
    // Asked by createBatch before the target folder is chosen; anything but Yes ends the batch
    // with nothing changed.
    const char16_t* confirm;
    const char16_t* exists;      // after the draft name in the batch; alone in the dialog's box
    const char16_t* draftStored; // after the draft name
    const char16_t* mediaStored; // after the media file's path
    const char16_t* batchDone;
};

const CreationTexts kBackupTexts{
    u"您在使用创建批量备份功能\n\n本功能将勾选的草稿,批量备份到指定目录\n\n点击Yes,开始选择备份到的目录。确定么?",
    u"这个备份方案,已经存在!", u":这个备份方案,已经创建成功!", u":这个文件备份方案,已经创建成功!",
    u"创建批量备份完成！"};
const CreationTexts kSyncTexts{
    u"您在使用创建批量同步功能\n\n本功能将勾选的草稿,批量同步到指定目录\n\n点击Yes,开始选择同步到的目录。确定么?",
    u"这个同步方案,已经存在!", u":这个同步方案,已经创建成功!", u":这个文件同步方案,已经创建成功!",
    u"创建批量同步完成！"};

// Whatever is not Backup gets the sync texts, so a further project type would need its own case
// here.
const CreationTexts& textsFor(ProjectType type)
{
    return type == ProjectType::Backup ? kBackupTexts : kSyncTexts;
}

QString text(const char16_t* utf16)
{
    return QString::fromUtf16(utf16);
}

// The final line of a batch: the done text, then how many projects (draft entries) it stored.
QString batchDoneLine(const CreationTexts& texts, int created)
{
    // With 3 projects the line ends in "共创建项目 3 个。". Media entries are not part of the number.
    return text(texts.batchDone)
        + (created > 0 ? QObject::tr("共创建项目 %1 个。").arg(created) : QObject::tr("没有创建任何项目。"));
}

// Keeps `folder` as the place where the next folder choice for a target starts. A settings file that cannot be
// written costs only that, with a line.
void rememberTarget(MainWindow& window, const QString& folder)
{
    try {
        // Other exceptions than IniWriteError pass through to the caller.
        Settings::setLastTargetFolder(folder);
    } catch (const IniWriteError& error) {
        window.logmsg(QObject::tr("无法记住选择的目标目录：%1").arg(QString::fromLocal8Bit(error.what())));
    }
}

// Turns a missing connection into an exception, so callers can use the reference without a check.
// It is asked again for each database step instead of being kept, since a stored reference could
// outlive the connection.
Connection& storeOf(MainWindow& window)
{
    if (!window.store())
        throw std::runtime_error("no database connection");
    return *window.store();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

ProjectMaker::ProjectMaker(MainWindow& window, ProjectType type)
    : m_window(window)
    , m_type(type)
{
}

// A failed lookup counts as existing, so a caller that creates on false makes no duplicate when
// the database cannot be read. storeDraftEntry does its own lookup to tell the two cases apart.
bool ProjectMaker::exists(const QString& source, const QString& target)
{
    return findProject(storeOf(m_window), m_type, source, target) != ProjectLookup::Absent;
}

QString ProjectMaker::existsText() const
{
    return text(textsFor(m_type).exists);
}

QString ProjectMaker::draftStoredLine(const QString& name) const
{
    return name + text(textsFor(m_type).draftStored);
}

QString ProjectMaker::lookupFailedText(const QString& name, const QString& reason) const
{
    // All three values are filled in by one arg() call, so a draft name containing something like
    // %2 is not expanded again.
    return QObject::tr("%1:无法查询这个%2方案是否已经存在，未创建：%3")
        .arg(name, QString::fromUtf16(projectKind(m_type).btype), reason);
}

// The checks run from the cheapest to the most specific, and the first one that fails decides the
// outcome; nothing is written before all have passed. Media entries are left to addMediaEntries,
// which the caller must call separately.
ProjectMaker::Attempt ProjectMaker::storeDraftEntry(const QString& name, const QString& source,
                                                    const QString& target)
{
    Attempt attempt;
    attempt.refusal = checkProjectFolders(source, target);
    // The outcome is not set here, and callers read the refusal under Refused, so this relies on
    // Attempt starting out as Refused.
    if (attempt.refusal != FolderRefusal::None)
        return attempt;
    // Read from the store on first need and then kept, so a batch of 20 drafts reads the stored
    // copy places once instead of 20 times.
    if (!m_places) {
        // Filled in a local first: if the read fails halfway, m_places stays empty and the next
        // call reads again, instead of checking against an incomplete index.
        auto places = std::make_unique<CopyPlaces::Index>();
        if (!forEachCopyPlace(storeOf(m_window), m_type, false,
                              [&places](const CopyPlaces::Entry& entry) { places->add(entry); }, &attempt.reason)) {
            attempt.outcome = Outcome::LookupFailed;
            return attempt;
        }
        m_places = std::move(places);
    }
    // The project as it would be once stored, used first to test for conflicts and then, after a
    // successful insert, to extend the index.
    const CopyPlaces::Entry entry{0, name, source, CopyPlaces::copyFolder(source, target), true};
    // Tested before the lookup for an equal project, so when both apply the shared copy is what
    // gets reported.
    attempt.otherDrafts = m_places->conflictingDrafts(entry);
    if (!attempt.otherDrafts.isEmpty()) {
        attempt.outcome = Outcome::SharesCopy;
        return attempt;
    }
    switch (findProject(storeOf(m_window), m_type, source, target, &attempt.reason)) {
    case ProjectLookup::Exists:
        attempt.outcome = Outcome::Exists;
        return attempt;
    // Not knowing whether the project exists is treated as a reason not to insert.
    case ProjectLookup::Failed:
        attempt.outcome = Outcome::LookupFailed;
        return attempt;
    case ProjectLookup::Absent:
        break;
    }
    attempt.outcome = insertProjectEntry(storeOf(m_window), m_type, name, source, target, true) ? Outcome::Created
                                                                                                 : Outcome::DraftFailed;
    // Keeps the index in step with the store. When two checked drafts of one batch would be copied
    // to the same folder, the second is thereby tested against the first, which was not there when
    // the index was read.
    if (attempt.outcome == Outcome::Created)
        m_places->add(entry);
    return attempt;
}

// The index is a snapshot and does not see projects stored or deleted elsewhere. A maker that
// lives longer than one operation, like the dialog's, must drop it before the next attempt.
void ProjectMaker::forgetCopyPlaces()
{
    m_places.reset();
}

QString ProjectMaker::sharedCopyLine(const Attempt& attempt, const QString& source) const
{
    return sharedCopyText() + source + QObject::tr(" (与草稿 %1 相同)").arg(attempt.otherDrafts.join(QStringLiteral("、")));
}

// Stores one entry for each media file the draft uses, after the draft entry itself. Problems end
// in the log at most and are not returned, so callers cannot tell how many entries were made.
void ProjectMaker::addMediaEntries(const QString& name, const QString& source, const QString& target)
{
    QStringList files;
    QString notice;
    try {
        if (!getmediafiles(source, files, &notice))
            return;
    } catch (const TextFileOpenError& error) {
        // An unreadable media list costs the media entries alone; a draft entry already stored
        // stays.
        m_window.logmsg(QObject::tr("%1:草稿的媒体清单无法读取，未创建媒体文件的方案：%2")
                            .arg(name, QString::fromLocal8Bit(error.what())));
        return;
    }
    // A notice does not stop the work: the files that were found are still entered.
    if (!notice.isEmpty())
        m_window.logmsg(QObject::tr("%1:%2").arg(name, notice));
    const QString stored = text(textsFor(m_type).mediaStored);
    for (const QString& file : files) {
        // The last argument is false here and true for the draft entry, which is how the two kinds
        // are told apart. A file whose insert fails just gets no line, and the loop goes on with
        // the next.
        if (insertProjectEntry(storeOf(m_window), m_type, name, file, mediaTargetPath(target, file), false))
            m_window.logmsg(file + stored);
    }
}

// ---------------------------------------------------------------------------------------------------------------

ProjectDialog::ProjectDialog(MainWindow& window, ProjectType type)
    : QDialog(&window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
    , m_window(window)
    , m_maker(window, type)
{
    // The two dialogs share this class and differ in object name and in the type given to their
    // maker.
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
        pushButton->setAutoDefault(false);
        return pushButton;
    };
    bsSkinEdit1 = edit("bsSkinEdit1");
    // Name and source come from the clicked grid row and are shown for information; the target is
    // the one field open to typing.
    bsSkinEdit1->setEnabled(false);
    edtSrc = edit("edtSrc");
    edtSrc->setEnabled(false);
    edtDst = edit("edtDst");
    bsSkinButton1 = button("bsSkinButton1", QStringLiteral("..."));
    bsSkinButton1->setAccessibleName(tr("选择目标目录"));
    bsSkinButton17 = button("bsSkinButton17", tr("确认"));
    bsSkinButton16 = button("bsSkinButton16", tr("取消"));

    // Places a caption and its field in one grid row and makes the field the caption's buddy,
    // which ties the two together for accessibility.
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
    // The dialog takes the size its layout asks for and cannot be resized by the user.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(bsSkinButton1, &QPushButton::clicked, this, &ProjectDialog::bsSkinButton1Click);
    connect(bsSkinButton17, &QPushButton::clicked, this, &ProjectDialog::bsSkinButton17Click);
    connect(bsSkinButton16, &QPushButton::clicked, this, &ProjectDialog::bsSkinButton16Click);
}

ProjectDialog::~ProjectDialog() = default;

// The same dialog object serves one draft after another, so all three fields are set anew and no
// target is left over from the last use. Returns when the dialog has been closed.
void ProjectDialog::showForDraft(const QString& name, const QString& folder)
{
    bsSkinEdit1->setText(name);
    edtSrc->setText(folder);
    edtDst->clear();
    exec();
}

void ProjectDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Done at each showing, not once in the constructor, so the dialog returns to the centre even
    // if it was moved before.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void ProjectDialog::bsSkinButton1Click()
{
    // On the typed target (or its nearest existing parent); with none typed, where the last target was chosen.
    const QString start = edtDst->text().isEmpty() ? Settings::lastTargetFolder() : edtDst->text();
    QString folder;
    // Cancelling the choice keeps a target that was already typed.
    if (!BrowseFolder(start, folder))
        return;
    edtDst->setText(folder);
    // Remembered at the moment of choice, even if the dialog is cancelled afterwards.
    rememberTarget(m_window, folder);
}

// Validates the target, creates the project and then its media entries. All outcomes but Created
// return with the dialog still open, so the user can correct the target and confirm again.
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
        // Asked before the offer to create the folder, so that no empty folder is left behind for
        // a project that would be refused anyway.
        const FolderRefusal refusal = checkTargetToCreate(source, target);
        if (refusal != FolderRefusal::None) {
            ErrorBox(refusalText(refusal));
            return;
        }
        // A relative path such as "backup" would be created under the process's working directory,
        // wherever that is; it is reported as a missing target instead.
        if (!QDir::isAbsolutePath(QDir::fromNativeSeparators(target))) {
            ErrorBox(refusalText(FolderRefusal::TargetMissing));
            return;
        }
        if (!OfferToCreateFolder(target, refusalText(FolderRefusal::TargetMissing)))
            return;
    }
    // m_maker lives as long as the dialog, and projects may have changed since the last
    // confirmation, so the copy places are read afresh.
    m_maker.forgetCopyPlaces();
    const ProjectMaker::Attempt attempt = m_maker.storeDraftEntry(name, source, target);
    switch (attempt.outcome) {
    case ProjectMaker::Outcome::Refused:
        ErrorBox(refusalText(attempt.refusal));
        return;
    case ProjectMaker::Outcome::SharesCopy:
        ErrorBox(sharedCopyText() + QLatin1Char('\n') + attempt.otherDrafts.join(QStringLiteral("、")));
        return;
    case ProjectMaker::Outcome::Exists:
        ShowInfo(m_maker.existsText(), this);
        return;
    case ProjectMaker::Outcome::LookupFailed:
        ErrorBox(m_maker.lookupFailedText(name, attempt.reason));
        return;
    case ProjectMaker::Outcome::DraftFailed:
        return;
    case ProjectMaker::Outcome::Created:
        break;
    }
    // A typed target is remembered here, once it has led to a project; one picked with the "..."
    // button was remembered already.
    rememberTarget(m_window, target);
    // Hides the dialog before the media entries are made, but exec() returns after this slot has
    // ended, so the lines below still run. They use the texts copied at the top, not the fields.
    accept();
    m_maker.addMediaEntries(name, source, target);
    m_window.draftCatalogue->refreshProtection(); // the draft now shows its mark
}

void ProjectDialog::bsSkinButton16Click()
{
    reject();
}

// ---------------------------------------------------------------------------------------------------------------

ProjectCreation::ProjectCreation(MainWindow& window, DraftCatalogue& catalogue)
    : QObject(&window)
    , m_window(window)
    , m_catalogue(catalogue)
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
    // Both go in at the same index, so the second pushes the first to the right. With 4 items the
    // stretch is at index 3: the backup button takes 3, then the sync button takes 3, giving sync,
    // backup, stretch.
    catalogue.toolStrip->insertWidget(at, bsSkinButton133);
    catalogue.toolStrip->insertWidget(at, bsSkinButton134);
    connect(bsSkinButton133, &QPushButton::clicked, this, &ProjectCreation::bsSkinButton133Click);
    connect(bsSkinButton134, &QPushButton::clicked, this, &ProjectCreation::bsSkinButton134Click);

    // Made once with the main window as parent, which deletes them; openDialog reuses them for
    // each click.
    frm_addbf = new ProjectDialog(window, ProjectType::Backup);
    frm_addmod = new ProjectDialog(window, ProjectType::Sync);
    connect(&catalogue, &DraftCatalogue::backupIconClicked, this, &ProjectCreation::openBackupDialog);
    connect(&catalogue, &DraftCatalogue::syncIconClicked, this, &ProjectCreation::openSyncDialog);
}

ProjectCreation::~ProjectCreation() = default;

// Uses a maker for this one question; true also when the lookup failed, as in
// ProjectMaker::exists.
bool ProjectCreation::exist_prjbybf(const QString& source, const QString& target)
{
    return ProjectMaker(m_window, ProjectType::Backup).exists(source, target);
}

bool ProjectCreation::exist_prjbytb(const QString& source, const QString& target)
{
    return ProjectMaker(m_window, ProjectType::Sync).exists(source, target);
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

void ProjectCreation::openDialog(ProjectDialog* dialog, int row)
{
    // Tested before the dialog opens, so a project run in progress is not joined by new entries.
    if (m_window.refuseWhileRunning())
        return;
    TreeGrid* grid = m_catalogue.NextGrid1;
    // Takes the folder from the grid cell, so an in-place edit of it counts here.
    dialog->showForDraft(grid->cellText(DraftCatalogue::ColName, row), grid->cellText(DraftCatalogue::ColFolder, row));
}

// Walks the grid once and tries a project for each checked row with a folder. A row that is
// refused gets a log line and does not stop the others; of 3 checked drafts with one created, one
// existing and one failed insert, the final line counts 1.
void ProjectCreation::createBatch(ProjectType type)
{
    // No new entries while a run works on the stored ones.
    if (m_window.refuseWhileRunning())
        return;
    const CreationTexts& texts = textsFor(type);
    if (!AskYesNo(text(texts.confirm)))
        return;
    QString target;
    if (!BrowseFolder(Settings::lastTargetFolder(), target))
        return;
    rememberTarget(m_window, target);

    // One maker for the whole batch, so the copy places are read once and drafts stored earlier in
    // the batch are taken into account for later ones.
    ProjectMaker maker(m_window, type);
    TreeGrid* grid = m_catalogue.NextGrid1;
    QProgressBar* bar = m_catalogue.ProgressBar6;
    const int rows = grid->rowCount();
    int created = 0; // projects, counted by their draft entries
    bar->setRange(0, rows);
    bar->setValue(0);
    for (int row = 0; row < rows; ++row) {
        // Advanced before the skips below, so unchecked rows move the bar too and it ends at its
        // maximum.
        bar->setValue(row + 1);
        if (!grid->cellChecked(DraftCatalogue::ColCheck, row))
            continue;
        const QString name = grid->cellText(DraftCatalogue::ColName, row);
        const QString source = grid->cellText(DraftCatalogue::ColFolder, row);
        // Without a source folder there is nothing to copy, so the row is passed over without a
        // log line.
        if (source.isEmpty())
            continue;
        const ProjectMaker::Attempt attempt = maker.storeDraftEntry(name, source, target);
        switch (attempt.outcome) {
        case ProjectMaker::Outcome::Refused:
            // Ends the line with the folder the refusal is about, the target or the source.
            m_window.logmsg(refusalText(attempt.refusal) + (refusalNamesTarget(attempt.refusal) ? target : source));
            // Inside the switch, continue goes on to the next row and so skips the media entries,
            // while break leaves the switch and reaches them.
            continue;
        case ProjectMaker::Outcome::SharesCopy:
            m_window.logmsg(maker.sharedCopyLine(attempt, source));
            continue;
        case ProjectMaker::Outcome::Exists:
            m_window.logmsg(name + QLatin1Char(':') + maker.existsText());
            continue;
        case ProjectMaker::Outcome::LookupFailed:
            m_window.logmsg(maker.lookupFailedText(name, attempt.reason));
            continue;
        case ProjectMaker::Outcome::Created:
            m_window.logmsg(maker.draftStoredLine(name));
            ++created;
            break;
        case ProjectMaker::Outcome::DraftFailed:
            break;
        }
        // Also after a failed draft entry: its media entries are attempted all the same.
        maker.addMediaEntries(name, source, target);
    }
    // Logged even when nothing was created, so the log shows that the batch has ended.
    m_window.logmsg(batchDoneLine(texts, created));
    if (created > 0)
        m_window.draftCatalogue->refreshProtection(); // the drafts now show their marks
}

} // namespace vantor
