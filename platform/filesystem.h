#pragma once

#include <QString>

namespace platform {

// The files the program looks at.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // Directory that holds the program's executable, without a trailing separator.
    virtual QString programDirectory() const = 0;

    // True for an ordinary file that is not hidden; directories, hidden files and the empty
    // path count as missing.
    virtual bool soundFileExists(const QString& path) const = 0;
};

} // namespace platform
