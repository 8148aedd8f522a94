#pragma once

#include "platform/filedialog.h"

#include <QList>

// Returns the queued answers in turn (cancel when none is queued) and records each opening.
class FakeFileDialog final : public platform::FileDialog
{
public:
    QString openFile(QWidget*, const QStringList& filters) override
    {
        openings.append(filters);
        return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
    }

    void setNextFile(const QString& path) { m_answers.append(path); }

    QList<QStringList> openings;

private:
    QStringList m_answers;
};
