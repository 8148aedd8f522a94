#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

// The modal file-open dialog.
class FileDialog
{
public:
    virtual ~FileDialog() = default;

    // Lets the user pick one existing file, offering the filters in order ("Name (*.ext)").
    // Returns the full path, or the empty text when the user cancelled.
    virtual QString openFile(QWidget* owner, const QStringList& filters) = 0;
};

} // namespace platform
