#pragma once

#include "desktopdriver.h"
#include "editingcases.h"

#include <QByteArray>

#include <memory>

namespace e2e {

// Runs the cases of editingcases.h on the built program, through any desktop: one program start
// per case, in a profile of its own. Checks fail the current test function, as QVERIFY does.
class EditingRunner final
{
public:
    EditingRunner(DesktopDriver& desktop, const QString& program);
    ~EditingRunner();
    EditingRunner(const EditingRunner&) = delete;
    EditingRunner& operator=(const EditingRunner&) = delete;

    // Writes the settings, starts the program (with these variables on top of the profile's)
    // and waits for its window.
    void start(const Values& settings, const Values& environment = {});
    void stop();

    // The current row of the data that addEditingCases() and addMinuteFieldCases() made.
    void runEditingCase();
    void runMinuteFieldCase();

    // The program's own copy of the focused field's text (select all, copy), as the clipboard
    // hands it out.
    std::optional<QString> copyField();

    // The window's titles as they change, until it has shown this many or the time is up.
    QStringList titlesSeen(int count, int timeoutMs);

    testsupport::ProgramRun& run() const { return *m_run; }
    testsupport::UserProfile& profile() const { return *m_profile; }
    WindowId window() const { return m_window; }

private:
    void step(const QString& step, const QByteArray& unchanged);
    void waitForEditor();
    void waitForEditorGone();
    QByteArray settingsBytes() const;

    DesktopDriver& m_desktop;
    QString m_program;
    std::unique_ptr<testsupport::UserProfile> m_profile;
    std::unique_ptr<testsupport::ProgramRun> m_run;
    WindowId m_window = 0;
    // The editor while it is shown.
    WindowId m_editor = 0;
};

} // namespace e2e
