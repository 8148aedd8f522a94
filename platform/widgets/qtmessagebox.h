/*
 * The platform message box, drawn with Qt Widgets' QMessageBox.
 */
#pragma once

#include "platform/messagebox.h"

class QtMessageBox final : public platform::MessageBox
{
public:
    int show(QWidget* owner, const QString& text, const QString& title, int style) override;
};
