/*
 * Turns key presses on watched objects into the clicked signal: Space always, Enter only while the
 * enterClaimed check says no default button takes it.
 */
#include "ui/keyclickfilter.h"

#include <QKeyEvent>

KeyClickFilter::KeyClickFilter(std::function<bool()> enterClaimed, QObject* parent)
    : QObject(parent), m_enterClaimed(std::move(enterClaimed))
{
}

bool KeyClickFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // With Ctrl, Alt or Shift held the key means something else.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    const bool space = key->key() == Qt::Key_Space;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // A null enterClaimed counts as unclaimed.
    if (!space && !(enter && !(m_enterClaimed && m_enterClaimed())))
        return QObject::eventFilter(watched, event);
    // A key held down clicks once.
    if (!key->isAutoRepeat())
        Q_EMIT clicked(watched);
    // Auto-repeats are swallowed too, so a held key never reaches the widget.
    return true;
}
