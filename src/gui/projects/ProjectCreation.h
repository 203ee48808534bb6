#pragma once

#include "projects/ProjectMaker.h"

#include <QDialog>
#include <QObject>

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

namespace vantor {

class DraftCatalogue;
class MainWindow;
class StoreJob;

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
    ProjectType m_type;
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
    // Whether a batch is under way (its inserts run on a worker, the window stays live; its lines come as its
    // drafts are stored).
    bool isCreating() const;

public slots:
    void bsSkinButton133Click();
    void bsSkinButton134Click();
    // The pictures of a draft row of the draft list.
    void openBackupDialog(int row);
    void openSyncDialog(int row);

private:
    // The target is chosen starting where the last one was and remembered; the checked drafts are read from the
    // list, then made into projects on the worker; the final line counts the projects made. A click while a batch
    // is under way does nothing.
    void createBatch(ProjectType type);
    void batchFinished(bool opened, const QString& error);
    void openDialog(ProjectDialog* dialog, int row);

    MainWindow& m_window;
    DraftCatalogue& m_catalogue;
    StoreJob* m_batch = nullptr;
    struct Batch;
    std::shared_ptr<Batch> m_running;
};

} // namespace vantor
