/*
 * Answers the platform's file questions through Qt: the executable's directory, and whether a path
 * names a visible regular file.
 */
#include "platform/system/localfilesystem.h"

#include <QCoreApplication>
#include <QFileInfo>

QString LocalFileSystem::programDirectory() const
{
    return QCoreApplication::applicationDirPath();
}

bool LocalFileSystem::soundFileExists(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}
