#include "ui/digitsonlyfilter.h"

#include "core/keyfilter.h"

#include <QKeyEvent>

bool DigitsOnlyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Keys that type nothing (arrows, Delete, Home, Ctrl+V without a text) are not character keys.
    if (text.isEmpty())
        return false;
    if (key->key() == Qt::Key_Escape)
        return true;
    const char16_t unicode = text.front().unicode();
    qint16 code = unicode > 0x7fff ? qint16(0x7fff) : qint16(unicode);
    core::DigitsOnly(code);
    return code == 0;
}
