#include "shell/VantorApplication.h"

#include "shell/CrashLog.h"

#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <exception>

namespace vantor {

VantorApplication::VantorApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // Qt's own texts (the buttons of message boxes, the folder chooser) in Chinese like the rest of the window: from
    // translations/ beside the program (the Windows folder), else from Qt's translations (Linux packages). Without
    // either, they stay English.
    auto* qtTexts = new QTranslator(this);
    const QString name = QStringLiteral("qtbase_zh_CN");
    if (qtTexts->load(name, QDir(applicationDirPath()).filePath(QStringLiteral("translations")))
        || qtTexts->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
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
