#pragma once

#include "core/settingsstore.h"

#include <QDeadlineTimer>
#include <QSettings>

#include <functional>
#include <memory>

class QThread;

// What the store's worker thread reads and writes: made, used and destroyed on that thread alone.
class SettingsBackend
{
public:
    virtual ~SettingsBackend() = default;

    virtual QString read(const QString& key) = 0;
    virtual void write(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
    // Makes the writes so far durable; it may wait as long as the disk or the file's lock does.
    virtual QSettings::Status commit() = 0;
    virtual QString fileName() const = 0;
};

// The per-user INI file $XDG_CONFIG_HOME/<organisation>.ini, one section for the program, as the
// worker holds it. It waits for the disk and the file's lock: never on the window's thread.
class IniFileBackend final : public SettingsBackend
{
public:
    IniFileBackend(const QString& organisation, const QString& section);

    // A hand edit made since the last read shows.
    QString read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    QSettings::Status commit() override;
    QString fileName() const override { return m_settings.fileName(); }

private:
    QString fullKey(const QString& key) const { return m_section + QLatin1Char('/') + key; }

    QSettings m_settings;
    QString m_section;
    bool m_unsaved = false;
};

// The program's settings on that file. Every QSettings of one file shares the file's lock, and a
// save waits for the lock and the disk without limit: so one worker thread of the store's own
// holds the file, and the caller's thread never waits for a write.
class QtSettingsStore final : public core::SettingsStore
{
public:
    using BackendMaker = std::function<std::unique_ptr<SettingsBackend>()>;

    QtSettingsStore(const QString& organisation, const QString& section);
    // On a backend made on the worker thread: a disk that tests control.
    explicit QtSettingsStore(BackendMaker makeBackend);
    // Waits for everything asked without limit, then ends the worker. The program bounds that
    // wait before, with finish, and past the bound ends without running this.
    ~QtSettingsStore() override;
    Q_DISABLE_COPY_MOVE(QtSettingsStore)

    // Waits for the worker: for the start, and for tools without a window.
    QString read(const QString& key) const override;
    void readLater(const QStringList& keys, QObject* context, Answer answer) override;
    // Queued in order. A write replaces a queued one of the same key unless a read lies between
    // them, and saves waiting one behind the other become one: the file only ever takes a state
    // the caller reached at a commit.
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    void commit() override;

    // Waits until everything asked so far is done, writes not yet committed included, or until
    // the deadline. False when the worker is still at it, stuck on the file's lock or the disk.
    bool finish(QDeadlineTimer deadline);

    // The file, once the worker has opened it.
    QString fileName() const;
    // Of the last commit done.
    QSettings::Status status() const;

private:
    struct Queue;
    static void work(Queue& queue, const BackendMaker& makeBackend);

    std::shared_ptr<Queue> m_queue;
    std::unique_ptr<QThread> m_thread;
};
