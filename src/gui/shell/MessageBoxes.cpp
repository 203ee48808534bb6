/*
 * Message boxes, the folder chooser and the opening of addresses go through a few functions here
 * that a test can answer in place of the user. The box helpers fill a MessageRequest and pass it
 * to MessageBoxes::show, which hands it to an installed handler or else runs a modal box.
 * BrowseFolder leads from a usable start folder through the chooser to OfferToCreateFolder, which
 * asks and reports through the same helpers. The replaceable functions are shared by the whole
 * process and stay in force until they are set again.
 */
#include "shell/MessageBoxes.h"

#include "platform/FileSystem.h"
#include "shell/NativePath.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QPushButton>
#include <QScopeGuard>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vantor {

namespace {
// Returned by reference, so that the setter changes the very object show() reads. Being local to
// the function, it is built at the first call and does not depend on the start-up order of other
// globals. An empty function means the real box.
MessageBoxes::Handler& testHandler()
{
    static MessageBoxes::Handler handler;
    return handler;
}

MessageBoxes::FolderChooser& testFolderChooser()
{
    static MessageBoxes::FolderChooser chooser;
    return chooser;
}

MessageBoxes::AddressOpener& testAddressOpener()
{
    static MessageBoxes::AddressOpener opener;
    return opener;
}

// The active window, or else the program's main window.
QWidget* applicationWindow()
{
    // Null while another program has the focus; the main window then serves as parent, so that the
    // box still has an owner.
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget))
            return widget;
    }
    return nullptr;
}
} // namespace

QMessageBox::StandardButton MessageBoxes::show(const MessageRequest& request, QWidget* parent)
{
    // The handler gets the request alone: no widget is made, `parent` is not passed on and the
    // clipboard is left as it was.
    if (testHandler())
        return testHandler()(request);
    QMessageBox box(request.icon, request.caption, request.text, request.buttons, parent ? parent : applicationWindow());
    box.setDefaultButton(request.defaultButton);
    QPushButton* copy = nullptr;
    if (!request.copyText.isEmpty()) {
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        copy = box.addButton(QObject::tr("复制地址"), QMessageBox::ActionRole);
        copy->setObjectName(QStringLiteral("copyButton"));
        // With a second button Esc no longer finds the box's only button by itself.
        if (QAbstractButton* standard = box.button(request.defaultButton))
            box.setEscapeButton(standard);
    }
    // For the added copy button exec() gives a value that is no StandardButton, so clickedButton()
    // has to be checked before the answer is used.
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    if (copy && box.clickedButton() == copy) {
        QGuiApplication::clipboard()->setText(request.copyText);
        // Copying also closes the box; callers see NoButton, as no standard button was chosen.
        return QMessageBox::NoButton;
    }
    return answer;
}

// An empty handler brings the real box back.
void MessageBoxes::setHandlerForTesting(Handler handler)
{
    testHandler() = std::move(handler);
}

void MessageBoxes::setFolderChooserForTesting(FolderChooser chooser)
{
    testFolderChooser() = std::move(chooser);
}

void MessageBoxes::setAddressOpenerForTesting(AddressOpener opener)
{
    testAddressOpener() = std::move(opener);
}

void ShowInfo(const QString& text, QWidget* parent)
{
    MessageRequest request;
    request.caption = QStringLiteral("提示");
    request.text = text;
    request.icon = QMessageBox::NoIcon;
    MessageBoxes::show(request, parent);
}

QMessageBox::StandardButton InfoBox(const QString& text, const QString& caption, QMessageBox::StandardButtons buttons,
                                    QMessageBox::Icon icon)
{
    MessageRequest request;
    request.icon = icon;
    request.caption = caption;
    request.text = text;
    request.buttons = buttons;
    // Names none of the buttons, which leaves the choice of the default to Qt.
    request.defaultButton = QMessageBox::NoButton;
    return MessageBoxes::show(request);
}

void ErrorBox(const QString& text, const QString& caption)
{
    MessageRequest request;
    request.icon = QMessageBox::Critical;
    request.caption = caption;
    request.text = text;
    MessageBoxes::show(request);
}

bool AskYesNo(const QString& text, bool noIsDefault, const QString& caption)
{
    MessageRequest request;
    request.icon = QMessageBox::Question;
    request.caption = caption;
    request.text = text;
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = noIsDefault ? QMessageBox::No : QMessageBox::Yes;
    // Whatever is not Yes counts as a refusal, including closing the box with Esc.
    return MessageBoxes::show(request) == QMessageBox::Yes;
}

QString ChooserStartFolder(const QString& folder)
{
    // Only an absolute path: a relative one would be taken from the program's working folder.
    const QString text = QDir::fromNativeSeparators(folder.trimmed());
    const QString existing =
        !text.isEmpty() && QDir::isAbsolutePath(text) ? nearestExistingFolder(QDir::cleanPath(text)) : QString();
    return QDir::toNativeSeparators(existing.isEmpty() ? QDir::homePath() : existing);
}

// Writes `chosen` only when it returns true; after a cancel or a refused or failed creation the
// caller's value is unchanged.
bool BrowseFolder(const QString& startFolder, QString& chosen)
{
    // On Windows the system's boxes about drives without a medium stay away while the start folder is looked for
    // and the chooser browses.
#ifdef Q_OS_WIN
    const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    // The error mode belongs to the whole process, so the guard puts the old one back on every
    // return below.
    const auto restore = qScopeGuard([oldMode] { ::SetErrorMode(oldMode); });
#endif
    const QString start = ChooserStartFolder(startFolder);
    std::optional<QString> answer;
    if (testFolderChooser()) {
        answer = testFolderChooser()(start);
    } else {
        // The platform's own chooser where there is one; it offers a new-folder button on every platform.
        const QString folder = QFileDialog::getExistingDirectory(applicationWindow(), QString(), start,
                                                                 QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty())
            answer = QDir::toNativeSeparators(folder);
    }
    if (!answer || answer->isEmpty())
        return false;
    // Some choosers let a folder be typed that is not there.
    if (!QFileInfo(*answer).isDir() && !OfferToCreateFolder(*answer))
        return false;
    chosen = *answer;
    return true;
}

// True only once the folder has been created without an error. A relative path is turned down
// without a box; `lead` replaces just the first line of the question.
bool OfferToCreateFolder(const QString& folder, const QString& lead)
{
    if (!QDir::isAbsolutePath(QDir::fromNativeSeparators(folder)))
        return false;
    const QString shown = QDir::toNativeSeparators(folder);
    if (!AskYesNo((lead.isEmpty() ? QObject::tr("文件夹不存在！") : lead) + QLatin1Char('\n') + shown
                  + QStringLiteral("\n\n") + QObject::tr("要创建这个文件夹吗？")))
        return false;
    if (const std::error_code error = platform::createFolders(toNativePath(folder).native())) {
        // Both values go into one arg() call: with chained calls, a folder name containing "%2"
        // would itself be filled in.
        ErrorBox(QObject::tr("无法创建文件夹：%1\n%2").arg(shown, QString::fromStdString(platform::errorText(error))));
        return false;
    }
    return true;
}

bool OpenAddress(const QUrl& address, QWidget* parent)
{
    // toLocalFile() leaves out the part after '#', so the check looks for the file itself. A
    // missing file never reaches the opener and gets its own message.
    const bool missingFile = address.isLocalFile() && !QFileInfo::exists(address.toLocalFile());
    if (!missingFile) {
        if (testAddressOpener() ? testAddressOpener()(address) : QDesktopServices::openUrl(address))
            return true;
    }
    // A plain path for a local file, unless the part after '#' matters (then the browser needs the file address).
    const QString shown = address.isLocalFile() && (missingFile || !address.hasFragment())
                              ? QDir::toNativeSeparators(address.toLocalFile())
                              : address.toString();
    MessageRequest request;
    request.icon = QMessageBox::Warning;
    request.caption = QStringLiteral("提示");
    request.text = (missingFile ? QObject::tr("找不到要打开的文件：")
                                : QObject::tr("没有可以打开这个地址的浏览器或程序。请复制下面的地址，自行打开："))
                   + QStringLiteral("\n\n") + shown;
    request.copyText = shown;
    MessageBoxes::show(request, parent);
    return false;
}

} // namespace vantor
