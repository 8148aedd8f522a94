#pragma once

#include "platform/windowtitle.h"

#include <QWidget>

// The title as Qt writes it, for every platform but X11: none of them sends the writer an echo.
class QtWindowTitle final : public platform::WindowTitle
{
public:
    void set(QWidget& window, const QString& title) override { window.setWindowTitle(title); }
};
