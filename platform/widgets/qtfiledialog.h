#pragma once

#include "platform/filedialog.h"

class QtFileDialog final : public platform::FileDialog
{
public:
    QString openFile(QWidget* owner, const QStringList& filters) override;

private:
    // The dialog opens on the file it last reported, like a dialog that is reused.
    QString m_lastFile;
};
