#pragma once

#include "projects/ProjectEntries.h"

#include <QDialog>
#include <QObject>

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

namespace vantor {

class DraftCatalogue;
class MainWindow;

// Creates the entries of one project after the checks. Shared by the batch and the two dialogs, which differ in
// how they report: log lines in the batch, boxes in the dialogs.
class ProjectMaker
{
public:
    enum class Outcome { Refused, SharesCopy, Exists, LookupFailed, DraftFailed, Created };
    struct Attempt
    {
        Outcome outcome = Outcome::Refused;
        FolderRefusal refusal = FolderRefusal::None; // for Refused
        QString reason;                              // for LookupFailed
        QStringList otherDrafts;                     // for SharesCopy: the drafts whose copy folder it would be
    };

    ProjectMaker(MainWindow& window, ProjectType type);

    // True when the project exists or the store could not be asked.
    bool exists(const QString& source, const QString& target);
    // The checks in their order, then the draft entry. Writes no line. After the folder checks, a draft whose copy
    // folder in the target would be another draft entry's copy folder (or hold it, or lie inside it) from another
    // source is refused (SharesCopy): the runs could not tell whose copy it is.
    Attempt storeDraftEntry(const QString& name, const QString& source, const QString& target);
    // The draft entries are read once per maker and then kept up to date with what it stores; a dialog forgets
    // them before every attempt, so that it sees what other makers stored since.
    void forgetCopyPlaces();
    // Inserts the media entries of the draft and logs each stored one; a media list that cannot be read gets one
    // line naming the draft and the reason.
    void addMediaEntries(const QString& name, const QString& source, const QString& target);

    QString existsText() const;                     // "这个备份方案,已经存在!"
    QString draftStoredLine(const QString& name) const;
    QString lookupFailedText(const QString& name, const QString& reason) const;

    QString sharedCopyLine(const Attempt& attempt, const QString& source) const;

private:
    MainWindow& m_window;
    ProjectType m_type;
    std::unique_ptr<CopyPlaces::Index> m_places;
};

// The dialogs "选择目录" that create the project of one draft: frm_addbf (backup) and frm_addmod (sync).
class ProjectDialog : public QDialog
{
    Q_OBJECT

public:
    ProjectDialog(MainWindow& window, ProjectType type);
    ~ProjectDialog() override;

    // Fills in the draft, empties the target and shows the dialog modally; returns when it is closed.
    void showForDraft(const QString& name, const QString& folder);

    QLineEdit* bsSkinEdit1 = nullptr;
    QLineEdit* edtSrc = nullptr;
    QLineEdit* edtDst = nullptr;
    QPushButton* bsSkinButton1 = nullptr;
    QPushButton* bsSkinButton17 = nullptr;
    QPushButton* bsSkinButton16 = nullptr;

public slots:
    // "...": the folder chooser, on the typed target or else on the last target chosen; the choice is remembered.
    void bsSkinButton1Click();
    // "确认": a typed target that is not there is offered for creation first (when the source and the texts allow
    // the project); then refuses with a box and stays open, or stores the draft entry, closes, remembers the
    // target, and adds the media entries.
    void bsSkinButton17Click();
    void bsSkinButton16Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    MainWindow& m_window;
    ProjectMaker m_maker;
};

// Project creation from the drafts tab: the batch buttons above the draft list and the dialogs opened from its
// backup and sync pictures.
class ProjectCreation : public QObject
{
    Q_OBJECT

public:
    ProjectCreation(MainWindow& window, DraftCatalogue& catalogue);
    ~ProjectCreation() override;

    QPushButton* bsSkinButton133 = nullptr; // "创建批量备份项目"
    QPushButton* bsSkinButton134 = nullptr; // "创建批量同步项目"
    ProjectDialog* frm_addbf = nullptr;
    ProjectDialog* frm_addmod = nullptr;

    // True when a backup (sync) project from `source` to `target` exists, or when the store could not be asked.
    bool exist_prjbybf(const QString& source, const QString& target);
    bool exist_prjbytb(const QString& source, const QString& target);

public slots:
    void bsSkinButton133Click();
    void bsSkinButton134Click();
    // The pictures of a draft row of the draft list.
    void openBackupDialog(int row);
    void openSyncDialog(int row);

private:
    // The target is chosen starting where the last one was and remembered; the final line counts the projects made.
    void createBatch(ProjectType type);
    void openDialog(ProjectDialog* dialog, int row);

    MainWindow& m_window;
    DraftCatalogue& m_catalogue;
};

} // namespace vantor
