#pragma once

#include <memory>

namespace vantor {

class Connection;
class MainWindow;
class WhatsNewWindow;

// The start-up order of the program: application name, the two database connections from DBSetting.dat and
// DBSetting2.dat (the connection dialog when a file has no string), then the main window. When either connection
// does not open, one message box says so and no window is created. Last, the what's-new notice when it is due
// (WhatsNewWindow::ShowWhatsNewIfDue); a ps.ini that cannot be written then costs the notice, not the start: the
// error goes to the crash log.
class StartUp
{
public:
    StartUp();
    ~StartUp();

    // True when the main window has been created and shown; false after the failure message.
    bool run();

    MainWindow* mainWindow() const { return m_mainWindow.get(); }
    WhatsNewWindow* whatsNewWindow() const { return m_whatsNew.get(); }
    Connection* firstConnection() const { return m_first.get(); }
    Connection* secondConnection() const { return m_second.get(); }

    static const char* const kConnectFailedText;

private:
    std::unique_ptr<Connection> m_first;
    std::unique_ptr<Connection> m_second;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<WhatsNewWindow> m_whatsNew;
};

} // namespace vantor
