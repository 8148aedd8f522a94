/*
 * Time stands still until the test moves it; now() returns the stored moment unchanged.
 */
#pragma once

#include "platform/clock.h"

// A clock the test sets and advances.
class FakeClock final : public platform::Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 12, 7), QTime(12, 0))) : m_now(start)
    {
    }
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& when) { m_now = when; }
    // Goes through QDateTime::addSecs, so a negative count moves the clock back.
    void advanceSeconds(qint64 seconds) { m_now = m_now.addSecs(seconds); }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
};
