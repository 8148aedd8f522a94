/*
 * Shows Qt's file-open dialog, starting at the last file chosen; a cancel returns empty and keeps
 * the remembered file.
 */
#include "platform/widgets/qtfiledialog.h"

#include <QFileDialog>

QString QtFileDialog::openFile(QWidget* owner, const QStringList& filters)
{
    const QString chosen = QFileDialog::getOpenFileName(owner, QString(), m_lastFile,
                                                        filters.join(QStringLiteral(";;")));
    if (!chosen.isEmpty())
        m_lastFile = chosen;
    return chosen;
}
