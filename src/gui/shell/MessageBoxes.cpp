#include "shell/MessageBoxes.h"

#include <QApplication>

namespace vantor {

namespace {
MessageBoxes::Handler& testHandler()
{
    static MessageBoxes::Handler handler;
    return handler;
}
} // namespace

QMessageBox::StandardButton MessageBoxes::show(const MessageRequest& request, QWidget* parent)
{
    if (testHandler())
        return testHandler()(request);
    QMessageBox box(request.icon, request.caption, request.text, request.buttons, parent);
    box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBoxes::setHandlerForTesting(Handler handler)
{
    testHandler() = std::move(handler);
}

void ShowInfo(const QString& text, QWidget* parent)
{
    MessageRequest request;
    request.caption = QObject::tr("提示");
    request.text = text;
    request.icon = QMessageBox::NoIcon;
    MessageBoxes::show(request, parent);
}

} // namespace vantor
