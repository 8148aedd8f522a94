#include "platform/system/helperwakealarm.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

Q_LOGGING_CATEGORY(lcWake, "zegarnik.wake", QtWarningMsg)

namespace {

// A helper that ends by itself is started again after this pause, unless it ended this often
// within the window: then something keeps killing it, and starting it again helps nobody.
constexpr int kRestartMs = 1000;
constexpr int kEndsAllowed = 5;
constexpr qint64 kEndsWindowMs = 60 * 1000;

} // namespace

HelperWakeAlarm::HelperWakeAlarm(QString helperPath, QObject* parent)
    : QObject(parent), m_path(std::move(helperPath)), m_restart(new QTimer(this))
{
    m_restart->setSingleShot(true);
    m_restart->setInterval(kRestartMs);
    connect(m_restart, &QTimer::timeout, this, &HelperWakeAlarm::start);
}

HelperWakeAlarm::~HelperWakeAlarm()
{
    endHelper();
}

void HelperWakeAlarm::setMoment(const QDateTime& moment)
{
    m_moment = moment;
    if (!m_offReason.isEmpty())
        return;
    if (!m_moment.isValid()) {
        // No wake time ahead: no helper either.
        m_restart->stop();
        endHelper();
    } else if (m_helper) {
        send();
    } else if (!m_restart->isActive()) {
        start();
    }
}

void HelperWakeAlarm::start()
{
    if (!m_moment.isValid() || m_helper || !m_offReason.isEmpty())
        return;
    if (!QFileInfo(m_path).isExecutable()) {
        turnOff(QStringLiteral("%1 is not installed (the package zegarnik-wake)").arg(m_path));
        return;
    }
    m_helper = new QProcess(this);
    // It writes nothing there; whatever it might goes to the program's own.
    m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_helper, &QProcess::readyReadStandardOutput, this, &HelperWakeAlarm::readAnswers);
    connect(m_helper, &QProcess::finished, this, &HelperWakeAlarm::ended);
    connect(m_helper, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            turnOff(QStringLiteral("%1 cannot start: %2").arg(m_path, m_helper->errorString()));
    });
    m_helper->start(m_path, {});
    // Written now, sent once it runs.
    send();
}

void HelperWakeAlarm::send()
{
    const QByteArray line = QByteArray::number(m_moment.toSecsSinceEpoch()) + '\n';
    m_helper->write(line);
}

void HelperWakeAlarm::readAnswers()
{
    while (m_helper && m_helper->canReadLine()) {
        const QString status = QString::fromLatin1(m_helper->readLine()).trimmed();
        qCDebug(lcWake, "zegarnik-wake: %s", qPrintable(status));
        Q_EMIT answered(status);
        if (status.startsWith(QLatin1String("unavailable"))) {
            turnOff(QStringLiteral("the system does not let %1 set a wake alarm (%2)")
                        .arg(m_path, status.section(QLatin1Char(' '), 1)));
            return;
        }
        // Said to every line alike: nothing this run asks would be taken.
        if (status == QLatin1String("refused system-account")) {
            turnOff(QStringLiteral("%1 takes no request from a system account").arg(m_path));
            return;
        }
        if (status.startsWith(QLatin1String("refused")))
            qCInfo(lcWake, "zegarnik-wake %s", qPrintable(status));
    }
}

void HelperWakeAlarm::ended()
{
    // Ended by something else than this side: started again while a moment is wanted.
    m_helper->deleteLater();
    m_helper = nullptr;
    if (!m_moment.isValid() || !m_offReason.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_ends.append(now);
    while (!m_ends.isEmpty() && now - m_ends.first() > kEndsWindowMs)
        m_ends.removeFirst();
    if (m_ends.size() >= kEndsAllowed) {
        turnOff(QStringLiteral("%1 ended %2 times within a minute").arg(m_path).arg(kEndsAllowed));
        return;
    }
    m_restart->start();
}

void HelperWakeAlarm::endHelper()
{
    if (!m_helper)
        return;
    QProcess* helper = m_helper;
    m_helper = nullptr;
    helper->disconnect(this);
    // Its input closed, it disarms and ends by itself; a helper that does not is killed.
    helper->closeWriteChannel();
    if (!helper->waitForFinished(500))
        helper->kill();
    helper->waitForFinished(500);
    helper->deleteLater();
}

void HelperWakeAlarm::turnOff(const QString& why)
{
    if (!m_offReason.isEmpty())
        return;
    m_offReason = why;
    m_restart->stop();
    qWarning("zegarnik: waking the computer from suspend is off: %s", qPrintable(why));
    endHelper();
}
