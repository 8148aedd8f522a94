#pragma once

class QString;
class QWidget;

namespace platform {

// Writes the title of a top-level window where the desktop shows it (title bar, task bar).
class WindowTitle
{
public:
    virtual ~WindowTitle() = default;

    virtual void set(QWidget& window, const QString& title) = 0;
};

} // namespace platform
