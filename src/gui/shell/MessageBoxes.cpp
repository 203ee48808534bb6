#include "shell/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QScopeGuard>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vantor {

namespace {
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

// The active window, or else the program's main window.
QWidget* applicationWindow()
{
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
    if (testHandler())
        return testHandler()(request);
    QMessageBox box(request.icon, request.caption, request.text, request.buttons, parent ? parent : applicationWindow());
    box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBoxes::setHandlerForTesting(Handler handler)
{
    testHandler() = std::move(handler);
}

void MessageBoxes::setFolderChooserForTesting(FolderChooser chooser)
{
    testFolderChooser() = std::move(chooser);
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
    return MessageBoxes::show(request) == QMessageBox::Yes;
}

bool BrowseFolder(const QString& startFolder, QString& chosen)
{
    std::optional<QString> answer;
    if (testFolderChooser()) {
        answer = testFolderChooser()(startFolder);
    } else {
        // The platform's own chooser where there is one; it offers a new-folder button on every platform. On Windows
        // the system's boxes about drives without a medium stay away while it browses.
#ifdef Q_OS_WIN
        const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
        const auto restore = qScopeGuard([oldMode] { ::SetErrorMode(oldMode); });
#endif
        const QString start = QFileInfo(startFolder).isDir() ? startFolder : QString();
        const QString folder = QFileDialog::getExistingDirectory(applicationWindow(), QString(), start,
                                                                 QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty())
            answer = QDir::toNativeSeparators(folder);
    }
    if (!answer)
        return false;
    chosen = *answer;
    return true;
}

} // namespace vantor
