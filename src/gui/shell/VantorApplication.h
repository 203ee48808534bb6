#pragma once

#include <QApplication>

namespace vantor {

// The application object. Its notify() is the one place where an error that escaped every handler is caught: the
// error goes to the crash log as one line, nothing is shown, and the event loop goes on. It also loads Qt's Chinese
// texts (qtbase_zh_CN.qm from translations/ beside the program, else from Qt's translations folder).
class VantorApplication : public QApplication
{
    Q_OBJECT

public:
    VantorApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The error hook: writes the crash-log line for `message`.
    static void ApplicationEvents1Exception(QObject* sender, const QString& message);
};

} // namespace vantor
