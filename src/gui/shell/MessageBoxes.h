#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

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

    static QMessageBox::StandardButton show(const MessageRequest& request, QWidget* parent = nullptr);
    // Installs a handler for tests; an empty handler shows real boxes again.
    static void setHandlerForTesting(Handler handler);
};

// The plain message box: the text, the caption "提示", one OK button; returns when it is closed.
void ShowInfo(const QString& text, QWidget* parent = nullptr);

} // namespace vantor
