#pragma once

#include "platform/filesystem.h"

#include <QSet>

class FakeFileSystem final : public platform::FileSystem
{
public:
    QString programDirectory() const override { return directory; }
    bool soundFileExists(const QString& path) const override { return existing.contains(path); }

    QString builtInSound() const { return directory + QStringLiteral("/alarm/01.mp3"); }

    QString directory = QStringLiteral("/opt/zegarnik");
    // Only these files exist; the built-in sound does from the start.
    QSet<QString> existing{QStringLiteral("/opt/zegarnik/alarm/01.mp3")};
};
