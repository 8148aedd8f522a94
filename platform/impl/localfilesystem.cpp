/*
 * Reports the program directory as the running executable's folder through QCoreApplication.
 */
#include "platform/impl/localfilesystem.h"

#include <QCoreApplication>

QString LocalFileSystem::programDirectory() const
{
    return QCoreApplication::applicationDirPath();
}
