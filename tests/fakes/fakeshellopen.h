#pragma once

#include "platform/shellopen.h"

#include <QList>

// Records every address handed to the desktop.
class FakeShellOpen final : public platform::ShellOpen
{
public:
    void open(const QUrl& address) override { opened.append(address); }

    QList<QUrl> opened;
};
