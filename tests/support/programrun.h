#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace testsupport {

// One desktop user's private folders, as the program finds them through the XDG variables:
// settings, runtime (the lock), cache (MIDI renderings) and home.
class UserProfile final
{
public:
    UserProfile();

    bool isValid() const { return m_dir.isValid(); }
    QString settingsFile() const;
    QString lockFile() const;
    QString cacheDir() const;
    QString logFile() const;
    QProcessEnvironment environment() const;

    // The keys of the program's section, as the settings file holds them; empty without a file.
    QMap<QString, QString> settings() const;
    void writeSettings(const QMap<QString, QString>& values) const;

private:
    QString path(const char* name) const;

    QTemporaryDir m_dir;
};

// The real program, started the way a user or the desktop starts it, in a profile.
class ProgramRun final
{
public:
    ProgramRun(const QString& executable, const UserProfile& profile);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Set before start(): a variable of the program's environment on top of the profile's, as a
    // launcher sets one (LD_PRELOAD, FAKETIME).
    void setEnvironmentVariable(const QString& name, const QString& value);
    // Set before start(): neither the program nor anything it starts can ever hold this
    // capability (it leaves the bounding set), as on a system that does not grant it.
    void withoutCapability(int capability) { m_withoutCapability = capability; }
    // Set before start(): the program is started by a launcher, as `launcher arguments...
    // executable`, which ends in exec (unshare, a script that mounts first), so the process is
    // the program's own from then on.
    void startThrough(const QString& launcher, const QStringList& arguments);
    bool start();
    qint64 pid() const { return m_pid; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // The exit code of a normal exit; nothing after a crash, a signal or the time limit.
    std::optional<int> waitForExit(int timeoutMs);
    // As the task manager ends a program, without asking.
    void kill();
    void terminate();
    // What the program printed, for failure messages.
    QString log() const;

private:
    QProcess m_process;
    QString m_logFile;
    QString m_executable;
    qint64 m_pid = 0;
    int m_withoutCapability = -1;
};

} // namespace testsupport
