#pragma once

namespace core {

// The mouse messages the notification-area icon reports, by their classic codes.
constexpr int kTrayLeftButtonUp = 514;
constexpr int kTrayRightButtonDown = 516;

enum class TrayAction {
    None,
    ToggleMainWindow,
    PopupMenu,
};

// What the main window does for one mouse message of its icon: a left release shows or hides
// it, a right press opens the menu, and every other message (moves, other buttons) is ignored.
constexpr TrayAction decodeTrayMessage(int code)
{
    switch (code) {
    case kTrayLeftButtonUp:
        return TrayAction::ToggleMainWindow;
    case kTrayRightButtonDown:
        return TrayAction::PopupMenu;
    default:
        return TrayAction::None;
    }
}

} // namespace core
