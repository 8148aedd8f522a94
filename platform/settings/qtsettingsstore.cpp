#include "platform/settings/qtsettingsstore.h"

#include <QLockFile>
#include <QStringList>

QtSettingsStore::QtSettingsStore(const QString& organisation, const QString& section)
    : m_settings(QSettings::IniFormat, QSettings::UserScope, organisation), m_section(section)
{
    // The file is replaced through a temporary file and a rename, or not written at all, so a
    // crash or a full disk never leaves half a file behind.
    m_settings.setAtomicSyncRequired(true);
    m_settings.setFallbacksEnabled(false);
}

QString QtSettingsStore::read(const QString& key) const
{
    const QVariant value = m_settings.value(fullKey(key));
    // A hand-edited value with an unquoted comma comes back as a list; keep it as the text it was.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

void QtSettingsStore::write(const QString& key, const QString& value)
{
    m_settings.setValue(fullKey(key), value);
}

void QtSettingsStore::remove(const QString& key)
{
    m_settings.remove(fullKey(key));
}

void QtSettingsStore::commit()
{
    // A save killed while it held the store's lock leaves the lock file behind, sometimes empty
    // (killed between creating and filling it), and with it perhaps the helper lock of a stale-lock
    // removal. Qt judges an unreadable lock by its age only, so the next save would wait 30 s on
    // the user interface thread. Only one copy of the program writes the store; a lock file that no
    // live process holds (the removal checks the holder's file lock) is a leftover.
    for (const auto* suffix : {".lock.rmlock", ".lock"}) {
        QLockFile leftover(m_settings.fileName() + QLatin1String(suffix));
        leftover.removeStaleLockFile();
    }
    m_settings.sync();
}
