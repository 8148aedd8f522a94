#pragma once

#include "core/settingsstore.h"

#include <QSettings>

// The per-user INI file $XDG_CONFIG_HOME/<organisation>.ini, one section for the program.
class QtSettingsStore final : public core::SettingsStore
{
public:
    QtSettingsStore(const QString& organisation, const QString& section);

    QString read(const QString& key) const override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    void commit() override;

    QString fileName() const { return m_settings.fileName(); }
    QSettings::Status status() const { return m_settings.status(); }

private:
    QString fullKey(const QString& key) const { return m_section + QLatin1Char('/') + key; }

    mutable QSettings m_settings;
    QString m_section;
};
