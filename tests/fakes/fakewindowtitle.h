#pragma once

#include "platform/windowtitle.h"

#include <QWidget>

// The title as Qt keeps it, which is what the tests read.
class FakeWindowTitle final : public platform::WindowTitle
{
public:
    void set(QWidget& window, const QString& title) override { window.setWindowTitle(title); }
};
