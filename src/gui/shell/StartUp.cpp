/*
 * Brings the program up in a fixed order and takes it down again. run() seeds the default files,
 * opens both connections through one editor callback, and only then creates the windows, so a
 * window is not built on a connection that failed. After a failure the connection pointers are
 * empty again, as are the window pointers.
 */
#include "shell/StartUp.h"

#include "notices/WhatsNewWindow.h"
#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/VantorApplication.h"
#include "store/ConfiguredConnection.h"
#include "store/Connection.h"
#include "store/EditConnectionString.h"

#include <QApplication>

#include <exception>

namespace vantor {

// QT_TR_NOOP only marks the text for translation; run() translates it when the box is shown.
const char* const StartUp::kConnectFailedText =
    QT_TR_NOOP("尝试连接数据库失败！\r\n请检查数据库配置是否正确,\r\n或服务器是否已经运行！");

StartUp::StartUp() = default;

StartUp::~StartUp()
{
    // The windows go before the connections they use.
    m_whatsNew.reset();
    m_mainWindow.reset();
}

bool StartUp::run()
{
    QApplication::setApplicationName(QStringLiteral("Vantor"));
    Locations::seedDefaultFiles();

    const ConnectionEditor editor = [](Connection& connection, const QString& caption) {
        return EditConnectionString(connection, caption);
    };
    m_first = std::make_unique<Connection>(QStringLiteral("first"));
    m_second = std::make_unique<Connection>(QStringLiteral("second"));
    // Zero means open. The || stops at the first failure, so the second file is not tried when the
    // first connection did not open.
    if (OpenConfiguredConnection(*m_first, QStringLiteral("DBSetting.dat"), editor) != 0
        || OpenConfiguredConnection(*m_second, QStringLiteral("DBSetting2.dat"), editor) != 0) {
        ShowInfo(QObject::tr(kConnectFailedText));
        m_first.reset();
        m_second.reset();
        return false;
    }

    m_mainWindow = std::make_unique<MainWindow>(m_first.get());
    m_mainWindow->show();

    m_whatsNew = std::make_unique<WhatsNewWindow>();
    try {
        m_whatsNew->ShowWhatsNewIfDue();
    } catch (const std::exception& error) {
        // Outside the event loop nothing else would catch it, and the program would abort.
        VantorApplication::ApplicationEvents1Exception(m_whatsNew.get(), QString::fromUtf8(error.what()));
    }
    return true;
}

} // namespace vantor
