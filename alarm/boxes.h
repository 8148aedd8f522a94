#pragma once

#include <QString>

// Message boxes for what has no window of its own: the window that shows them decides what they
// are shown over. Style and answer codes are those of platform::MessageBox.
class Boxes
{
public:
    virtual ~Boxes() = default;

    // Shows text with title in the given style and returns the answer once the box is closed.
    virtual int show(const QString& text, const QString& title, int style) = 0;
};
