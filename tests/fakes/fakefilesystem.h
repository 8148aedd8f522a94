#pragma once

#include "platform/filesystem.h"

class FakeFileSystem final : public platform::FileSystem
{
public:
    QString programDirectory() const override { return directory; }

    QString directory = QStringLiteral("/opt/zegarnik");
};
