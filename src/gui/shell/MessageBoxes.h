#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace vantor {

// The program's message boxes. Every box goes through show(), so tests can answer it: with a handler installed,
// the box is not shown and the handler's answer is returned instead.
struct MessageRequest
{
    QMessageBox::Icon icon = QMessageBox::Information;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
};

class MessageBoxes
{
public:
    using Handler = std::function<QMessageBox::StandardButton(const MessageRequest&)>;
    // Answers a folder choice: the chosen folder, or nothing for cancel.
    using FolderChooser = std::function<std::optional<QString>(const QString& startFolder)>;

    // Without a parent the box belongs to the active window, or to the main window when none is active.
    static QMessageBox::StandardButton show(const MessageRequest& request, QWidget* parent = nullptr);
    // Installs a handler for tests; an empty handler shows real boxes again.
    static void setHandlerForTesting(Handler handler);
    // Installs a folder chooser for tests; an empty one shows the real chooser again.
    static void setFolderChooserForTesting(FolderChooser chooser);
};

// The plain message box: the text, the caption "提示", one OK button; returns when it is closed.
void ShowInfo(const QString& text, QWidget* parent = nullptr);

// A modal box with the given caption, buttons and icon; returns the button pressed.
QMessageBox::StandardButton InfoBox(const QString& text, const QString& caption = QStringLiteral("提示"),
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::Icon icon = QMessageBox::Information);
// A modal box with the error icon and one OK button.
void ErrorBox(const QString& text, const QString& caption = QStringLiteral("错误"));
// A modal question with Yes and No; Yes is the default button unless `noIsDefault`. True when Yes was pressed.
bool AskYesNo(const QString& text, bool noIsDefault = false, const QString& caption = QStringLiteral("提示"));

// The folder chooser, started on `startFolder` (when it exists), offering folders only and a button for making a
// new folder. True and the chosen folder in `chosen` on OK; false on cancel, `chosen` unchanged.
bool BrowseFolder(const QString& startFolder, QString& chosen);

} // namespace vantor
