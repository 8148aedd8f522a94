#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace core {

// Per-user text values of the program, addressed by key within the program's own section. The
// rules of what is stored stay in core; the I/O stays behind this interface.
class SettingsStore
{
public:
    // Keys and their values; a key that does not exist has the empty text.
    using Values = QMap<QString, QString>;
    using Answer = std::function<void(const Values&)>;

    virtual ~SettingsStore() = default;

    // The value of key; the empty text when the key does not exist. It may wait for the disk:
    // only the start asks this way, before the window runs.
    virtual QString read(const QString& key) const = 0;

    // The values of keys as the store holds them once every write asked for before this call is
    // done. Returns at once: answer runs later on context's thread, never within this call, and
    // never once context is gone.
    virtual void readLater(const QStringList& keys, QObject* context, Answer answer) = 0;

    // Creates or replaces the value of key.
    virtual void write(const QString& key, const QString& value) = 0;

    // Takes the key away; nothing when it does not exist.
    virtual void remove(const QString& key) = 0;

    // Makes every write so far durable in one step; a crash never leaves a half-written store.
    virtual void commit() = 0;
};

} // namespace core
