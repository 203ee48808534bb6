// The main window as a screen reader and a keyboard user meet it, offscreen on a small library (one draft in the
// editor's draft root, its backup and sync projects in the store): every focusable control on every page has an
// accessible name, the picture-only controls a description too, and a backup run goes from the start page to the
// copied files with keys alone.
#include "RunPageFixture.h"

#include "catalogue/DraftCatalogue.h"
#include "catalogue/DraftLocation.h"
#include "notices/SupportNotices.h"
#include "projects/ProjectCreation.h"
#include "projects/ProjectLists.h"
#include "shell/TreeGrid.h"
#include "shell/VantorApplication.h"
#include "transfer/BackupPage.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QSet>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

using namespace vantor;
using namespace vantor::test;

namespace {

const QString kDraftName = QStringLiteral("旅行日记");

// The nearest widget of an interface: its own, or that of the interface it belongs to (a tab, a cell).
QWidget* widgetOf(QAccessibleInterface* iface)
{
    for (QAccessibleInterface* at = iface; at; at = at->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(at->object()))
            return widget;
    }
    return nullptr;
}

// "objectName (class)" of a widget's interface, or the role and place of an item.
QString label(QAccessibleInterface* iface, int index)
{
    if (QObject* object = iface->object()) {
        const QString name = object->objectName();
        const QString type = QLatin1String(object->metaObject()->className());
        return name.isEmpty() ? type : QStringLiteral("%1 (%2)").arg(name, type);
    }
    return QStringLiteral("item %1 (role 0x%2)").arg(index).arg(int(iface->role()), 0, 16);
}

// Items of a list or grid are content: their name is what they show, and an empty cell shows nothing. A check box
// among them is a control all the same.
bool isContentItem(QAccessibleInterface* iface)
{
    switch (iface->role()) {
    case QAccessible::Cell:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::Row:
        return !iface->state().checkable;
    default:
        return false;
    }
}

// Every focusable, shown control under `iface` without an accessible name, by its path from the window; the
// object names of the named ones in `named`.
void collectUnnamed(QAccessibleInterface* iface, const QString& path, QStringList& unnamed, QSet<QString>& named)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child)
            continue;
        // The path names the window's own controls; Qt's inner parts (qt_…) and unnamed containers are left out.
        const QString name = child->object() ? child->object()->objectName() : QString();
        const QString at = path + QLatin1Char('/') + label(child, i);
        const QString below =
            name.isEmpty() || name.startsWith(QLatin1String("qt_")) ? path : path + QLatin1Char('/') + name;
        const QWidget* widget = widgetOf(child);
        const QAccessible::State state = child->state();
        if (!widget || !widget->isVisible() || state.invisible)
            continue;
        if (state.focusable && !isContentItem(child)) {
            if (child->text(QAccessible::Name).trimmed().isEmpty()) {
                if (!unnamed.contains(at))
                    unnamed << at;
            } else if (!name.isEmpty()) {
                named << name;
            }
        }
        collectUnnamed(child, below, unnamed, named);
    }
}

QAccessibleInterface* interfaceOf(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

class TestAccessibility : public QObject, RunPageFixture
{
    Q_OBJECT

public:
    TestAccessibility()
        : RunPageFixture(ProjectType::Backup)
    {
    }

private:
    QString m_draft; // relative to the fixture's folder

    // The editor's user-data folder inside the fixture's folder, with one draft (a file in a subfolder, one media
    // file outside it) and the index that lists it.
    void writeLibrary()
    {
        setUserDataPathForTesting(m_files->filePath(QStringLiteral("home")));
        const QString root = getbasedraftPath();
        m_draft = QDir(m_files->path()).relativeFilePath(root + QStringLiteral("/travel"));
        write(m_draft + QStringLiteral("/draft_content.json"), "{}");
        write(m_draft + QStringLiteral("/Resources/cover.txt"), "cover");
        write("media/clip.mp4", "clip");
        const QString folder = QDir::toNativeSeparators(m_files->filePath(m_draft));
        const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
        const QJsonObject draft{
            {QStringLiteral("draft_fold_path"), folder},
            {QStringLiteral("draft_id"), QStringLiteral("ID-travel")},
            {QStringLiteral("draft_json_file"), QString(folder + QStringLiteral("/draft_content.json"))},
            {QStringLiteral("draft_name"), kDraftName},
            {QStringLiteral("draft_root_path"), QDir::toNativeSeparators(root)},
            {QStringLiteral("tm_draft_create"), now},
            {QStringLiteral("tm_draft_modified"), now}};
        const QJsonObject index{{QStringLiteral("all_draft_store"), QJsonArray{draft}},
                                {QStringLiteral("draft_ids"), 1},
                                {QStringLiteral("root_path"), QDir::toNativeSeparators(root)}};
        QVERIFY(writeFile(draftIndexPath(root), QJsonDocument(index).toJson()));
    }

    bool openWindow()
    {
        if (!openMainWindow(connectionStringFor(QStringLiteral("sqlite"), m_data->path())))
            return false;
        m_runPage = m_window->backupPage;
        m_window->activateWindow();
        return QTest::qWaitForWindowActive(m_window.get());
    }

    // A key as the window system delivers it: to the focused control, shortcuts first.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_window->windowHandle(), key, modifiers);
    }

    QString focusName() const
    {
        const QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() + QLatin1Char(' ') + QLatin1String(focus->metaObject()->className())
                     : QStringLiteral("(none)");
    }

    // Every page of both tab levels in turn, each shown and its entry action done, then `visit`.
    void forEveryPage(const std::function<void(const QString& page)>& visit)
    {
        QTabWidget* outer = m_window->bsSkinPageControl2;
        for (int o = 0; o < outer->count(); ++o) {
            outer->setCurrentIndex(o);
            const QList<QTabWidget*> inner = outer->widget(o)->findChildren<QTabWidget*>();
            QVERIFY(!inner.isEmpty());
            for (QTabWidget* tabs : inner) {
                for (int i = 0; i < tabs->count(); ++i) {
                    tabs->setCurrentIndex(i);
                    QVERIFY(QTest::qWaitFor([this] { return !m_window->draftCatalogue->isLoading(); }, 20000));
                    QCoreApplication::processEvents();
                    visit(outer->tabText(o) + QLatin1Char('>') + tabs->tabText(i));
                }
            }
        }
    }

private slots:
    void init()
    {
        initFixture();
        writeLibrary();
    }
    void cleanup()
    {
        cleanupFixture();
        setUserDataPathForTesting({});
    }

    // The accessible tree of the whole window, on every page: no focusable control without a name.
    void everyFocusableControlHasAName()
    {
        QVERIFY(openWindow());
        addProject(kDraftName, m_draft, QStringLiteral("backup"), {QStringLiteral("media/clip.mp4")});
        QVERIFY(insertProjectEntry(*m_store, ProjectType::Sync, kDraftName, path(m_draft), path("sync"), true));
        QStringList unnamed;
        QSet<QString> named;
        int pages = 0;
        forEveryPage([&](const QString& page) {
            ++pages;
            QStringList found;
            collectUnnamed(interfaceOf(m_window.get()), QStringLiteral("MainWindow"), found, named);
            for (const QString& each : std::as_const(found))
                unnamed << page + QStringLiteral(": ") + each;
        });
        QCOMPARE(pages, 5);
        for (const QString& each : std::as_const(unnamed))
            qWarning("focusable without a name: %s", qPrintable(each));
        QVERIFY2(unnamed.isEmpty(),
                 qPrintable(QStringLiteral("%1 focusable controls without a name (listed above)").arg(unnamed.size())));
        // The walk reached the controls of every page, the window's band and the log.
        for (const char* name :
             {"bsSkinButton2", "bsSkinButton8", "bsSkinButton94", "Image2", "bsSkinButton27", "bsSkinButton133",
              "NextGrid1", "NextGrid3", "btnExecute", "NextGrid4", "bsSkinButton48", "bsSkinButton132", "log_listbox"})
            QVERIFY2(named.contains(QLatin1String(name)), name);
    }

    // The controls that show a picture alone: a name and a description each; the check column's header is "全选";
    // a draft's backup and sync pictures are named after what they make, its box after the draft.
    void pictureControlsAreDescribed()
    {
        QVERIFY(openWindow());
        addProject(kDraftName, m_draft, QStringLiteral("backup"));
        m_window->bsSkinPageControl9->setCurrentWidget(m_window->pageDrafts);
        QVERIFY(QTest::qWaitFor([this] { return !m_window->draftCatalogue->isLoading(); }, 20000));
        const auto described = [](QAccessibleInterface* iface, const QString& what) {
            QVERIFY2(iface, qPrintable(what));
            QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), qPrintable(what));
            QVERIFY2(!iface->text(QAccessible::Description).isEmpty(), qPrintable(what));
        };
        for (const char* name : {"logo", "banner", "Image2", "bsSkinButton8", "bsSkinButton94", "ASActiveButton13",
                                 "stripPicture1", "stripPicture2", "imgCover"}) {
            QWidget* widget = m_window->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(widget, name);
            described(interfaceOf(widget), QLatin1String(name));
        }
        // The tabs with pictures come first among the tab bar's children (its scroll buttons follow).
        QAccessibleInterface* tabs = interfaceOf(m_window->bsSkinPageControl2->tabBar());
        for (int i = 0; i < m_window->bsSkinPageControl2->count(); ++i) {
            QCOMPARE(tabs->child(i)->role(), QAccessible::PageTab);
            described(tabs->child(i), QStringLiteral("tab %1").arg(i));
        }

        for (TreeGrid* grid : {m_window->draftCatalogue->NextGrid1, m_window->projectLists->NextGrid3,
                               m_window->projectLists->NextGrid4}) {
            QAccessibleInterface* header = interfaceOf(grid)->child(0); // the header's sections come first
            QCOMPARE(header->role(), QAccessible::ColumnHeader);
            QCOMPARE(header->text(QAccessible::Name), QStringLiteral("全选"));
            described(header, grid->objectName());
        }

        QAccessibleTableInterface* table = interfaceOf(m_window->draftCatalogue->NextGrid1)->tableInterface();
        QVERIFY(table);
        int drafts = 0;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->cellAt(row, DraftCatalogue::ColFolder)->text(QAccessible::Name).isEmpty())
                continue; // a year or a month
            ++drafts;
            QAccessibleInterface* box = table->cellAt(row, DraftCatalogue::ColCheck);
            QVERIFY(box->state().checkable);
            QCOMPARE(box->text(QAccessible::Name), kDraftName);
            QAccessibleInterface* backup = table->cellAt(row, DraftCatalogue::ColBackup);
            QCOMPARE(backup->text(QAccessible::Name), QStringLiteral("备份"));
            described(backup, QStringLiteral("backup picture"));
            QAccessibleInterface* sync = table->cellAt(row, DraftCatalogue::ColSync);
            QCOMPARE(sync->text(QAccessible::Name), QStringLiteral("同步"));
            described(sync, QStringLiteral("sync picture"));
        }
        QCOMPARE(drafts, 1);
    }

    // A backup with keys alone: from the start button Ctrl+Tab to the page "备份...", where the focus is in the
    // list; Space ticks the draft entry and its media entry, Tab reaches "批量备份【覆盖】", Enter starts the run.
    void backupRunByKeyboard()
    {
        QVERIFY(openWindow());
        const QList<qint64> ids =
            addProject(kDraftName, m_draft, QStringLiteral("backup"), {QStringLiteral("media/clip.mp4")}, false);
        QCOMPARE(ids.size(), 2);
        QVERIFY(QDir().mkpath(path("backup")));
        QTRY_VERIFY(m_window->Image2->hasFocus());

        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(m_window->bsSkinPageControl9->currentWidget(), m_window->pageDrafts);
        QVERIFY(QTest::qWaitFor([this] { return !m_window->draftCatalogue->isLoading(); }, 20000));
        press(Qt::Key_Tab, Qt::ControlModifier);
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(m_window->bsSkinPageControl9->currentWidget(), m_window->pageBackup);
        QTRY_COMPARE(QApplication::focusWidget(), m_window->projectLists->NextGrid4);

        press(Qt::Key_Home);
        press(Qt::Key_Space);
        press(Qt::Key_Down);
        press(Qt::Key_Space);
        const QMap<qint64, bool> stored = storedEntries();
        QCOMPARE(stored.value(ids[0]), true);
        QCOMPARE(stored.value(ids[1]), true);

        press(Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() == m_window->backupPage->bsSkinButton48, qPrintable(focusName()));
        const int from = lineCount();
        press(Qt::Key_Return);
        QVERIFY(TransferRun::anyActive() || linesSince(from).contains(QStringLiteral("完成备份!")));
        QVERIFY(waitForIdle());

        QCOMPARE(snapshot(path("backup/travel")), snapshot(path(m_draft)));
        QCOMPARE(readFile(path("backup/media/clip.mp4")), QByteArray("clip"));
        const QStringList lines = eventsSince(from);
        QVERIFY2(lines.contains(QStringLiteral("完成备份!")), qPrintable(lines.join(u'\n')));
        QVERIFY2(m_boxes.isEmpty(), qPrintable(boxTexts().join(u'\n')));
    }

    // The drafts page by keys: Tab goes along the buttons as they are shown, then into the list; Enter on a draft
    // opens its folder; Ctrl+A ticks every row as the check column's header does; Enter on "创建批量备份项目"
    // makes the ticked draft's backup project (its question and folder chooser answered through their seams).
    void draftsPageByKeyboard()
    {
        QVERIFY(openWindow());
        QStringList opened;
        DraftCatalogue::setFolderOpenerForTesting([&opened](const QString& folder) { opened << folder; });
        const auto restoreOpener = qScopeGuard([] { DraftCatalogue::setFolderOpenerForTesting({}); });
        const QString target = path("batch");
        QVERIFY(QDir().mkpath(target));
        MessageBoxes::setFolderChooserForTesting([target](const QString&) { return std::optional<QString>(target); });
        const auto restoreChooser = qScopeGuard([] { MessageBoxes::setFolderChooserForTesting({}); });
        QTRY_VERIFY(m_window->Image2->hasFocus());
        press(Qt::Key_Return);
        QCOMPARE(m_window->bsSkinPageControl9->currentWidget(), m_window->pageDrafts);
        DraftCatalogue* catalogue = m_window->draftCatalogue;
        QVERIFY(QTest::qWaitFor([catalogue] { return !catalogue->isLoading(); }, 20000));
        TreeGrid* grid = catalogue->NextGrid1;
        QTRY_COMPARE(QApplication::focusWidget(), grid);

        const QList<QWidget*> shownOrder = {catalogue->bsSkinButton27, catalogue->bsSkinButton28,
                                            m_window->projectCreation->bsSkinButton134,
                                            m_window->projectCreation->bsSkinButton133, grid};
        for (int i = shownOrder.size() - 2; i >= 0; --i) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY2(QApplication::focusWidget() == shownOrder[i], qPrintable(focusName()));
        }
        for (int i = 1; i < shownOrder.size(); ++i) {
            press(Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() == shownOrder[i], qPrintable(focusName()));
        }

        press(Qt::Key_End); // the draft ends the list
        QCOMPARE(grid->level(grid->selectedRow()), 2);
        press(Qt::Key_Return);
        QCOMPARE(opened, QStringList{QDir::toNativeSeparators(m_files->filePath(m_draft))});

        press(Qt::Key_A, Qt::ControlModifier);
        for (int row = 0; row < grid->rowCount(); ++row)
            QVERIFY(grid->cellChecked(DraftCatalogue::ColCheck, row));

        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), m_window->projectCreation->bsSkinButton133);
        m_answers = {QMessageBox::Yes};
        const int from = lineCount();
        press(Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(QTest::qWaitFor([this] { return !m_window->projectCreation->isCreating(); }, 20000));
        const QStringList lines = eventsSince(from);
        QVERIFY2(lines.contains(QStringLiteral("创建批量备份完成！共创建项目 1 个。")), qPrintable(lines.join(u'\n')));
    }
};

int main(int argc, char** argv)
{
    VantorApplication app(argc, argv);
    TestAccessibility test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestAccessibility.moc"
