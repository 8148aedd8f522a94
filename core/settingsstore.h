#pragma once

#include <QString>

namespace core {

// Per-user text values of the program, addressed by key within the program's own section. The
// rules of what is stored stay in core; the I/O stays behind this interface.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;

    // The value of key; the empty text when the key does not exist.
    virtual QString read(const QString& key) const = 0;

    // Creates or replaces the value of key.
    virtual void write(const QString& key, const QString& value) = 0;

    // Takes the key away; nothing when it does not exist.
    virtual void remove(const QString& key) = 0;

    // Makes every write so far durable in one step; a crash never leaves a half-written store.
    virtual void commit() = 0;
};

} // namespace core
