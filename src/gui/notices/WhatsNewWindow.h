#pragma once

#include <QDialog>

class QPushButton;
class QTabWidget;
class QTextBrowser;
class QTextEdit;

namespace vantor {

// The what's-new window "升级提示" (frm_flash): the release notes of this version, a page of remarks and a short
// tour of the program in eight pictures. Created hidden once per process; closing only hides it. It never blocks
// the main window and never ends the process when it is the last window closed.
class WhatsNewWindow : public QDialog
{
    Q_OBJECT

public:
    explicit WhatsNewWindow(QWidget* parent = nullptr);

    // The start-up call, made once after the main window is shown: makes the what's-new decision for this version
    // (whatsNewDue) and, when the notice is due, shows the window non-modal on its first page with the two
    // "下回…" buttons. Returns whether it was shown. Throws IniWriteError when ps.ini cannot be written.
    bool ShowWhatsNewIfDue();

    QTabWidget* pageControl = nullptr;
    QTextEdit* releaseNotes = nullptr;
    QTextBrowser* remarks = nullptr;
    QPushButton* bsSkinButton17 = nullptr;
    QPushButton* bsSkinButton16 = nullptr;
    QPushButton* bsSkinButton1 = nullptr;

public slots:
    // "我知道了，下回还要看": the notice comes again at the next start.
    void bsSkinButton17Click();
    // "下回不看了，有新消息再提醒我": beginbz "0", until a new version arms it again. The window stays open when
    // ps.ini cannot be written (the error goes to the crash log).
    void bsSkinButton16Click();
    // "我知道了": the button of a window opened other than by the start-up notice.
    void bsSkinButton1Click();

private:
    QWidget* buildNotesPage();
    QWidget* buildRemarksPage();
    QWidget* buildTourPage(const char* picture, const QString& caption);
};

} // namespace vantor
