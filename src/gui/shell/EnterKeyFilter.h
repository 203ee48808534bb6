#pragma once

#include <QObject>

class QWidget;

namespace vantor {

// Enter and Return press the focused button, as Space does, on every push button and tool button under a window:
// outside a dialog Qt gives them no Enter of their own. The mouse, Space and a dialog's default button are left as
// they are; a disabled or hidden button takes no key.
class EnterKeyFilter : public QObject
{
    Q_OBJECT

public:
    // Watches the buttons that exist under `root` now (buttons made later are not watched); owned by `root`.
    static void install(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EnterKeyFilter(QObject* parent);
};

} // namespace vantor
