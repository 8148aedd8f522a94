#pragma once

#include "core/settingsstore.h"

#include <QMap>

class MemorySettingsStore final : public core::SettingsStore
{
public:
    QString read(const QString& key) const override { return m_values.value(key); }
    void write(const QString& key, const QString& value) override
    {
        m_values.insert(key, value);
        ++writes;
    }
    void remove(const QString& key) override { m_values.remove(key); }
    void commit() override { ++commits; }

    const QMap<QString, QString>& values() const { return m_values; }
    void clear() { m_values.clear(); }

    int writes = 0;
    int commits = 0;

private:
    QMap<QString, QString> m_values;
};
