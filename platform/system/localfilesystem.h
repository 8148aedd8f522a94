/*
 * Puts the local disk, as Qt sees it, behind the platform's file-system interface.
 */
#pragma once

#include "platform/filesystem.h"

class LocalFileSystem final : public platform::FileSystem
{
public:
    QString programDirectory() const override;
    bool soundFileExists(const QString& path) const override;
};
