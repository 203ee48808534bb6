#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>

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
    // Text the user may want to take away (an address): the box's text can then be selected, and a button
    // "复制地址" puts this text on the clipboard and closes the box.
    QString copyText;
};

class MessageBoxes
{
public:
    using Handler = std::function<QMessageBox::StandardButton(const MessageRequest&)>;
    // Answers a folder choice: the chosen folder, or nothing for cancel.
    using FolderChooser = std::function<std::optional<QString>(const QString& startFolder)>;
    // Hands an address to the desktop; false when nothing could open it.
    using AddressOpener = std::function<bool(const QUrl&)>;

    // Without a parent the box belongs to the active window, or to the main window when none is active.
    static QMessageBox::StandardButton show(const MessageRequest& request, QWidget* parent = nullptr);
    // Installs a handler for tests; an empty handler shows real boxes again.
    static void setHandlerForTesting(Handler handler);
    // Installs a folder chooser for tests; an empty one shows the real chooser again.
    static void setFolderChooserForTesting(FolderChooser chooser);
    // Installs an opener for tests; an empty one hands addresses to the desktop again.
    static void setAddressOpenerForTesting(AddressOpener opener);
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

// The folder chooser, offering folders only and a button for making a new folder. It starts on `startFolder`, or,
// when that is not there, on its nearest existing parent; on the user's home folder when `startFolder` is empty,
// relative or has no existing parent (never on the program's working folder). A chosen folder that does not exist
// is offered for creation (OfferToCreateFolder). True and the chosen folder (native separators) in `chosen` on OK;
// false on cancel, on a folder the user would not or could not create; `chosen` then unchanged.
bool BrowseFolder(const QString& startFolder, QString& chosen);
// Where the folder chooser starts for `folder` (see BrowseFolder).
QString ChooserStartFolder(const QString& folder);
// Asks whether to create the missing folder `folder` with its missing parents (the question begins with `lead` when
// one is given) and creates it on Yes. True when the folder exists afterwards. A relative path is not created
// (false, no box); a folder that cannot be created gets an error box with the path and the system's reason.
bool OfferToCreateFolder(const QString& folder, const QString& lead = QString());

// Hands `address` to the desktop's handler (browser, messenger, file viewer). When nothing can open it (no
// handler, or a local file that is not there) a box says so and shows the address for copying. True when opened.
bool OpenAddress(const QUrl& address, QWidget* parent = nullptr);

} // namespace vantor
