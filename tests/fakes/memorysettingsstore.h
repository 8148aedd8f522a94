#pragma once

#include "core/settingsstore.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

// Writes land at once. A later read is answered as the real store answers it: with the values of
// the moment it was asked, after the writes before it, and never within the call; by the event
// loop, or only at answerHeld() while holdAnswers is set.
class MemorySettingsStore final : public core::SettingsStore
{
public:
    QString read(const QString& key) const override
    {
        ++reads;
        return m_values.value(key);
    }
    void readLater(const QStringList& keys, QObject* context, Answer answer) override
    {
        Values values;
        for (const QString& key : keys)
            values.insert(key, m_values.value(key));
        if (holdAnswers) {
            m_held.append({context, std::move(answer), values});
            return;
        }
        QTimer::singleShot(0, context, [answer = std::move(answer), values] { answer(values); });
    }
    void write(const QString& key, const QString& value) override
    {
        m_values.insert(key, value);
        ++writes;
    }
    void remove(const QString& key) override { m_values.remove(key); }
    void commit() override
    {
        ++commits;
        if (onCommit)
            onCommit();
    }

    const QMap<QString, QString>& values() const { return m_values; }
    void clear() { m_values.clear(); }

    // The held answers, in the order asked, to the contexts still there; how many were asked.
    int answerHeld()
    {
        const QList<Held> held = std::exchange(m_held, {});
        for (const Held& one : held) {
            if (one.context)
                one.answer(one.values);
        }
        return int(held.size());
    }

    // Reads that waited for the answer, as only the start may.
    mutable int reads = 0;
    int writes = 0;
    int commits = 0;
    bool holdAnswers = false;
    // Called at each commit, to see what else has happened by then.
    std::function<void()> onCommit;

private:
    struct Held
    {
        QPointer<QObject> context;
        Answer answer;
        Values values;
    };

    QMap<QString, QString> m_values;
    QList<Held> m_held;
};
