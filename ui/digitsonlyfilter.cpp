#include "ui/digitsonlyfilter.h"

#include "core/keyfilter.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace {

// The key filter's verdict on one typed character: true when it is dropped.
bool dropped(QChar character)
{
    const char16_t unicode = character.unicode();
    qint16 code = unicode > 0x7fff ? qint16(0x7fff) : qint16(unicode);
    core::DigitsOnly(code);
    return code == 0;
}

} // namespace

bool DigitsOnlyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::InputMethod) {
        // An input method hands over its typed text here instead of in key presses.
        auto* input = static_cast<QInputMethodEvent*>(event);
        QString kept = input->commitString();
        kept.removeIf(dropped);
        if (kept != input->commitString())
            input->setCommitString(kept, input->replacementStart(), input->replacementLength());
        return QObject::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    if (key->key() == Qt::Key_Escape)
        return true;
    // Keys that type nothing: the arrows, Home, End, Insert and the clipboard shortcuts bring no
    // text, and Delete (also with Shift, and on the keypad) brings the DEL control code on X11.
    if (text.isEmpty() || text.front() == QChar(0x7f))
        return false;
    return dropped(text.front());
}
