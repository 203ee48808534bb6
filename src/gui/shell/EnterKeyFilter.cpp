#include "shell/EnterKeyFilter.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace vantor {

EnterKeyFilter::EnterKeyFilter(QObject* parent)
    : QObject(parent)
{
}

void EnterKeyFilter::install(QWidget* root)
{
    auto* filter = new EnterKeyFilter(root);
    filter->setObjectName(QStringLiteral("enterKeyFilter"));
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))
            button->installEventFilter(filter);
    }
}

bool EnterKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries the keypad modifier; with any other modifier the key is someone else's.
    const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                       && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!enter || !button || !button->isEnabled() || !button->isVisible())
        return false;
    // A held key clicks once: the repeats are swallowed, so a run is not started and stopped at once.
    if (!key->isAutoRepeat())
        button->click();
    return true;
}

} // namespace vantor
