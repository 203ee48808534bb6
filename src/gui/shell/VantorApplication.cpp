#include "shell/VantorApplication.h"

#include "shell/CrashLog.h"

#include <exception>

namespace vantor {

VantorApplication::VantorApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool VantorApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ApplicationEvents1Exception(receiver, QString::fromUtf8(error.what()));
    } catch (...) {
        ApplicationEvents1Exception(receiver, QStringLiteral("unknown error"));
    }
    return false;
}

void VantorApplication::ApplicationEvents1Exception(QObject* /*sender*/, const QString& message)
{
    writeCrashLine(message);
}

} // namespace vantor
