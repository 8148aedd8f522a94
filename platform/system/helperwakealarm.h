#pragma once

#include "platform/wakealarm.h"

#include <QList>
#include <QObject>
#include <QString>

class QProcess;
class QTimer;

// The wake-up through zegarnik-wake, a helper holding the one right to set the kernel's wake
// alarm: one helper while a moment is set, fed each new moment on its standard input. Without
// the helper or that right it turns itself off, says why once on standard error, and the alarm
// goes on as before.
class HelperWakeAlarm final : public QObject, public platform::WakeAlarm
{
    Q_OBJECT

public:
    explicit HelperWakeAlarm(QString helperPath, QObject* parent = nullptr);
    ~HelperWakeAlarm() override;

    void setMoment(const QDateTime& moment) override;

    // Turned off for this run, with the reason told; empty while waking can work.
    QString offReason() const { return m_offReason; }

Q_SIGNALS:
    // The helper answered a moment: "armed …", "refused …" or "unavailable …".
    void answered(const QString& status);

private:
    void start();
    void send();
    void readAnswers();
    void ended();
    void endHelper();
    void turnOff(const QString& why);

    const QString m_path;
    QDateTime m_moment;
    QProcess* m_helper = nullptr;
    QTimer* m_restart = nullptr;
    // When the helper ended by itself lately; many ends in a short time turn waking off.
    QList<qint64> m_ends;
    QString m_offReason;
};
