/*
 * UserProfile makes a throwaway home in a temporary folder, with config, cache, data and runtime
 * folders inside it, and builds the environment that points a program at them. ProgramRun starts
 * the program under test as a child process with that environment, its input from the null device
 * and both output streams appended to the profile's log. It then waits for the process or ends it.
 * Setup calls such as setEnvironmentVariable and startThrough take effect only if made before
 * start(), and the destructor kills a process still running.
 */
#include "programrun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <csignal>
#include <sys/prctl.h>

namespace testsupport {

namespace {

const QString kSection = QStringLiteral("Zegarnik");

} // namespace

UserProfile::UserProfile() : m_dir(QDir::tempPath() + QStringLiteral("/zegarnik-user-XXXXXX"))
{
    // If the temporary folder could not be made, no subfolders are created.
    if (!m_dir.isValid())
        return;
    for (const char* name : {"home", "config", "cache", "data", "runtime"})
        QDir().mkpath(path(name));
    // Like the runtime folder a session manager makes: the user's alone.
    QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString UserProfile::path(const char* name) const
{
    return m_dir.filePath(QString::fromLatin1(name));
}

QString UserProfile::settingsFile() const
{
    return path("config") + QStringLiteral("/KORVINEX.ini");
}

QString UserProfile::lockFile() const
{
    return path("runtime") + QStringLiteral("/zegarnik.lock");
}

QString UserProfile::cacheDir() const
{
    return path("cache");
}

QString UserProfile::logFile() const
{
    return path("program.log");
}

QProcessEnvironment UserProfile::environment() const
{
    // The display, the audio server and the missing session bus come from the test's own
    // environment, set by the fixtures.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), path("home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
    return env;
}

QMap<QString, QString> UserProfile::settings() const
{
    QMap<QString, QString> values;
    // With no file, an empty map is returned without opening QSettings. Only keys in the kSection
    // group are read, each as a string.
    if (!QFile::exists(settingsFile()))
        return values;
    QSettings file(settingsFile(), QSettings::IniFormat);
    file.beginGroup(kSection);
    for (const QString& key : file.childKeys())
        values.insert(key, file.value(key).toString());
    return values;
}

void UserProfile::writeSettings(const QMap<QString, QString>& values) const
{
    // The old file goes first, so keys missing from values do not survive. sync() puts the file on
    // disk before returning, so a program started next reads it.
    QFile::remove(settingsFile());
    QSettings file(settingsFile(), QSettings::IniFormat);
    file.beginGroup(kSection);
    for (auto it = values.begin(); it != values.end(); ++it)
        file.setValue(it.key(), it.value());
    file.endGroup();
    file.sync();
}

ProgramRun::ProgramRun(const QString& executable, const UserProfile& profile)
    : m_executable(executable)
{
    m_process.setProgram(executable);
    m_process.setProcessEnvironment(profile.environment());
    m_logFile = profile.logFile();
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Both streams are appended to one file, so several runs in the same profile keep all their
    // output in order.
    m_process.setStandardOutputFile(m_logFile, QIODevice::Append);
    m_process.setStandardErrorFile(m_logFile, QIODevice::Append);
    // A killed test must not leave an alarm clock running on a display that is gone.
    m_process.setChildProcessModifier([this] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (m_withoutCapability >= 0)
            ::prctl(PR_CAPBSET_DROP, m_withoutCapability, 0, 0, 0);
    });
}

ProgramRun::~ProgramRun()
{
    kill();
}

void ProgramRun::setEnvironmentVariable(const QString& name, const QString& value)
{
    QProcessEnvironment env = m_process.processEnvironment();
    env.insert(name, value);
    m_process.setProcessEnvironment(env);
}

void ProgramRun::startThrough(const QString& launcher, const QStringList& arguments)
{
    m_process.setProgram(launcher);
    // The launcher becomes the program, with the executable as its last argument: launcher L with
    // arguments [a, b] runs "L a b executable". The environment and output settings stay as they
    // were.
    m_process.setArguments(arguments + QStringList{m_executable});
}

bool ProgramRun::start()
{
    m_process.start();
    if (!m_process.waitForStarted(30000))
        return false;
    m_pid = m_process.processId();
    return true;
}

std::optional<int> ProgramRun::waitForExit(int timeoutMs)
{
    // A process that has already stopped skips the wait. nullopt means a timeout or an abnormal
    // end such as a crash or kill; otherwise the exit code is returned.
    if (isRunning() && !m_process.waitForFinished(timeoutMs))
        return std::nullopt;
    if (m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

void ProgramRun::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(30000);
}

void ProgramRun::terminate()
{
    if (!isRunning())
        return;
    // Asks the program to quit with SIGTERM, then gives it ten seconds before it is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        kill();
}

QString ProgramRun::log() const
{
    QFile file(m_logFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The whole log is decoded with the local 8-bit encoding and trimmed; a log that cannot be
    // opened gives an empty string.
    return QString::fromLocal8Bit(file.readAll()).trimmed();
}

} // namespace testsupport
