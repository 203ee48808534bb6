// Vantor: start-up order only. Everything else lives in the libraries.
#include "shell/StartUp.h"
#include "shell/VantorApplication.h"
#include "shell/Version.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Before the application object: it needs a display, and the answer needs nothing.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vantor %s\n", vantor::GetProgramVersion().toUtf8().constData());
        return 0;
    }
    QCoreApplication::setApplicationName(QStringLiteral("Vantor"));
    vantor::VantorApplication app(argc, argv);
    // The desktop entry (share/linux/vantor.desktop): its name and icon for the window on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("vantor"));
    vantor::StartUp startUp;
    if (!startUp.run())
        return 1;
    return app.exec();
}
