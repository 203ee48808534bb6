// Vantor: start-up order only. Everything else lives in the libraries.
#include "shell/StartUp.h"
#include "shell/VantorApplication.h"

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Vantor"));
    vantor::VantorApplication app(argc, argv);
    vantor::StartUp startUp;
    if (!startUp.run())
        return 1;
    return app.exec();
}
