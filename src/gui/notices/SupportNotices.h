#pragma once

#include <QObject>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace vantor {

class MainWindow;
struct SupportConfig;

// The help and contact buttons of the main window's top band and the support page of "我们的产品". Where they
// lead comes from vantor-support.ini (SupportConfig), read on every click. Requests never freeze the window;
// a click while one is under way is ignored. An address that nothing on the machine can open is shown in a box to be
// copied.
class SupportNotices : public QObject
{
    Q_OBJECT

public:
    explicit SupportNotices(MainWindow& window);
    ~SupportNotices() override;

    QPushButton* bsSkinButton2 = nullptr;  // "使用帮助"
    QToolButton* bsSkinButton8 = nullptr;  // the messenger
    QToolButton* bsSkinButton94 = nullptr; // WeChat support
    QLabel* ASActiveButton13 = nullptr;    // the support QR picture

    // Downloads the picture and shows it when it is a GIF, JPEG or PNG picture; returns false.
    bool showwxkf(const QString& address);

    // The warning sound; tests replace it (empty restores). Addresses are opened through OpenAddress, whose seam
    // is MessageBoxes::setAddressOpenerForTesting.
    using Sound = std::function<void()>;
    static void setSoundForTesting(Sound sound);

public slots:
    void bsSkinButton2Click();
    void bsSkinButton8Click();
    void bsSkinButton94Click();

private:
    void open(const QString& address, const SupportConfig& config) const;

    MainWindow& m_window;
    bool m_busy = false;
};

} // namespace vantor
