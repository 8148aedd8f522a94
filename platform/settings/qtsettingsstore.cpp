#include "platform/settings/qtsettingsstore.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <optional>

namespace {

// Carries a read's answer to the asker's thread. It lives there and deletes itself once it has
// delivered, so the worker can always post to it, and a context gone by then hears nothing.
class Reply final : public QObject
{
public:
    Reply(QObject* context, core::SettingsStore::Answer answer)
        : m_context(context), m_guarded(context != nullptr), m_answer(std::move(answer))
    {
        if (context)
            moveToThread(context->thread());
    }

    void deliver(const core::SettingsStore::Values& values)
    {
        if (!m_guarded || m_context)
            m_answer(values);
        deleteLater();
    }

private:
    QPointer<QObject> m_context;
    bool m_guarded;
    core::SettingsStore::Answer m_answer;
};

struct Change
{
    QString key;
    // Nothing takes the key away.
    std::optional<QString> value;
};

// The latest change of each key wins; a key keeps the place of its first change.
void setChange(QList<Change>& changes, Change change)
{
    for (Change& queued : changes) {
        if (queued.key == change.key) {
            queued.value = std::move(change.value);
            return;
        }
    }
    changes.append(std::move(change));
}

struct Step
{
    enum class Kind { Writes, Read };
    Kind kind = Kind::Writes;

    // The worker takes a step only once it is closed: writes by a commit, a read or the end; a
    // read at once.
    bool closed = false;

    QList<Change> changes;
    bool commit = false;

    // A read, answered later through reply, or now into answered.
    QStringList keys;
    Reply* reply = nullptr;
    std::shared_ptr<std::optional<core::SettingsStore::Values>> answered;
};

} // namespace

struct QtSettingsStore::Queue
{
    QMutex mutex;
    // A step to take, or the end.
    QWaitCondition work;
    // A step done, or the file opened.
    QWaitCondition done;
    std::deque<Step> steps;
    bool busy = false;
    bool stopping = false;
    bool opened = false;
    QString fileName;
    QSettings::Status status = QSettings::NoError;

    // Called with the mutex held.
    Step& openWrites()
    {
        if (steps.empty() || steps.back().kind != Step::Kind::Writes || steps.back().closed)
            steps.emplace_back();
        return steps.back();
    }

    void closeWrites()
    {
        if (!steps.empty() && steps.back().kind == Step::Kind::Writes)
            steps.back().closed = true;
    }

    void commitWrites()
    {
        if (!steps.empty() && steps.back().kind == Step::Kind::Writes) {
            Step& last = steps.back();
            // A commit still queued takes these writes too.
            if (last.closed)
                return;
            last.closed = true;
            last.commit = true;
        } else {
            // Even with nothing new written: a failed save's changes are still pending in
            // QSettings, and a commit tries them again, as it always did.
            Step step;
            step.closed = true;
            step.commit = true;
            steps.push_back(std::move(step));
        }
        // Two saves waiting one behind the other become one: the file then takes the second's
        // state at once, never a state the caller did not reach.
        if (steps.size() >= 2) {
            Step& before = steps[steps.size() - 2];
            if (before.kind == Step::Kind::Writes && before.commit) {
                for (Change& change : steps.back().changes)
                    setChange(before.changes, std::move(change));
                steps.pop_back();
            }
        }
        work.wakeOne();
    }

    void enqueueRead(Step step)
    {
        closeWrites();
        step.closed = true;
        steps.push_back(std::move(step));
        work.wakeOne();
    }
};

IniFileBackend::IniFileBackend(const QString& organisation, const QString& section)
    : m_settings(QSettings::IniFormat, QSettings::UserScope, organisation), m_section(section)
{
    // The file is replaced through a temporary file and a rename, or not written at all, so a
    // crash or a full disk never leaves half a file behind.
    m_settings.setAtomicSyncRequired(true);
    m_settings.setFallbacksEnabled(false);
}

QString IniFileBackend::read(const QString& key)
{
    // With nothing unsaved, sync only reads the file again when its size or time changed, and
    // takes no lock.
    if (!m_unsaved)
        m_settings.sync();
    const QVariant value = m_settings.value(fullKey(key));
    // A hand-edited value with an unquoted comma comes back as a list; keep it as the text it was.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

void IniFileBackend::write(const QString& key, const QString& value)
{
    m_settings.setValue(fullKey(key), value);
    m_unsaved = true;
}

void IniFileBackend::remove(const QString& key)
{
    m_settings.remove(fullKey(key));
    m_unsaved = true;
}

QSettings::Status IniFileBackend::commit()
{
    // A save killed while it held the store's lock leaves the lock file behind, sometimes empty
    // (killed between creating and filling it), and with it perhaps the helper lock of a stale-lock
    // removal. Qt judges an unreadable lock by its age only, so the next save would wait 30 s. Only
    // one copy of the program writes the store; a lock file that no live process holds (the
    // removal checks the holder's file lock) is a leftover.
    for (const auto* suffix : {".lock.rmlock", ".lock"}) {
        QLockFile leftover(m_settings.fileName() + QLatin1String(suffix));
        leftover.removeStaleLockFile();
    }
    m_settings.sync();
    // QSettings asks for a sync of its own at each first change; no event loop runs on the
    // worker to take those requests, and this sync has done their work.
    QCoreApplication::removePostedEvents(&m_settings, QEvent::UpdateRequest);
    // Qt keeps the first error it met: a format error comes from reading a hand-damaged file
    // and stays, while a failed write is an access error.
    const QSettings::Status status = m_settings.status();
    if (status != QSettings::AccessError)
        m_unsaved = false;
    return status;
}

QtSettingsStore::QtSettingsStore(const QString& organisation, const QString& section)
    : QtSettingsStore([organisation, section] {
          return std::make_unique<IniFileBackend>(organisation, section);
      })
{
}

QtSettingsStore::QtSettingsStore(BackendMaker makeBackend) : m_queue(std::make_shared<Queue>())
{
    m_thread.reset(
        QThread::create([queue = m_queue, make = std::move(makeBackend)] { work(*queue, make); }));
    m_thread->setObjectName(QStringLiteral("settings"));
    m_thread->start();
}

QtSettingsStore::~QtSettingsStore()
{
    {
        QMutexLocker lock(&m_queue->mutex);
        if (!m_queue->steps.empty() && !m_queue->steps.back().closed)
            m_queue->commitWrites();
        m_queue->stopping = true;
        m_queue->work.wakeAll();
    }
    m_thread->wait();
}

void QtSettingsStore::work(Queue& queue, const BackendMaker& makeBackend)
{
    std::unique_ptr<SettingsBackend> backend = makeBackend();
    {
        QMutexLocker lock(&queue.mutex);
        queue.fileName = backend->fileName();
        queue.opened = true;
        queue.done.wakeAll();
    }
    for (;;) {
        Step step;
        {
            QMutexLocker lock(&queue.mutex);
            const auto ready = [&] { return !queue.steps.empty() && queue.steps.front().closed; };
            while (!ready() && !queue.stopping)
                queue.work.wait(&queue.mutex);
            if (!ready())
                break;
            step = std::move(queue.steps.front());
            queue.steps.pop_front();
            queue.busy = true;
        }
        std::optional<QSettings::Status> status;
        core::SettingsStore::Values values;
        if (step.kind == Step::Kind::Writes) {
            for (const Change& change : std::as_const(step.changes)) {
                if (change.value)
                    backend->write(change.key, *change.value);
                else
                    backend->remove(change.key);
            }
            if (step.commit)
                status = backend->commit();
        } else {
            for (const QString& key : std::as_const(step.keys))
                values.insert(key, backend->read(key));
            if (Reply* reply = step.reply) {
                QMetaObject::invokeMethod(
                    reply, [reply, values] { reply->deliver(values); }, Qt::QueuedConnection);
            }
        }
        QMutexLocker lock(&queue.mutex);
        if (step.answered)
            *step.answered = values;
        if (status)
            queue.status = *status;
        queue.busy = false;
        queue.done.wakeAll();
    }
    // QSettings belongs to this thread: it goes here, with its final sync of nothing.
    backend.reset();
}

QString QtSettingsStore::read(const QString& key) const
{
    Step step;
    step.kind = Step::Kind::Read;
    step.keys = QStringList{key};
    step.answered = std::make_shared<std::optional<Values>>();
    const auto answered = step.answered;
    QMutexLocker lock(&m_queue->mutex);
    m_queue->enqueueRead(std::move(step));
    while (!answered->has_value())
        m_queue->done.wait(&m_queue->mutex);
    return (*answered)->value(key);
}

void QtSettingsStore::readLater(const QStringList& keys, QObject* context, Answer answer)
{
    Step step;
    step.kind = Step::Kind::Read;
    step.keys = keys;
    step.reply = new Reply(context, std::move(answer));
    QMutexLocker lock(&m_queue->mutex);
    m_queue->enqueueRead(std::move(step));
}

void QtSettingsStore::write(const QString& key, const QString& value)
{
    QMutexLocker lock(&m_queue->mutex);
    setChange(m_queue->openWrites().changes, {key, value});
}

void QtSettingsStore::remove(const QString& key)
{
    QMutexLocker lock(&m_queue->mutex);
    setChange(m_queue->openWrites().changes, {key, std::nullopt});
}

void QtSettingsStore::commit()
{
    QMutexLocker lock(&m_queue->mutex);
    m_queue->commitWrites();
}

bool QtSettingsStore::finish(QDeadlineTimer deadline)
{
    QMutexLocker lock(&m_queue->mutex);
    // Writes without a commit go too: QSettings would have saved them at its end.
    if (!m_queue->steps.empty() && !m_queue->steps.back().closed)
        m_queue->commitWrites();
    const auto idle = [&] { return m_queue->steps.empty() && !m_queue->busy; };
    while (!idle()) {
        if (!m_queue->done.wait(&m_queue->mutex, deadline))
            break;
    }
    return idle();
}

QString QtSettingsStore::fileName() const
{
    QMutexLocker lock(&m_queue->mutex);
    while (!m_queue->opened)
        m_queue->done.wait(&m_queue->mutex);
    return m_queue->fileName;
}

QSettings::Status QtSettingsStore::status() const
{
    QMutexLocker lock(&m_queue->mutex);
    return m_queue->status;
}
