// The program's own window on the test fakes, measured beside the program: what showing the form
// costs, without the alarm's clock and the real services behind it.
//   zegarnik-formonly
// It shows the stored settings of the program's file as the program would (read once, written
// nowhere), is started and hidden as the program is, and stays until it is killed.
#include "core/appinfo.h"
#include "fakes/services.h"
#include "ui/form1.h"
#include "ui/programlook.h"

#include <QApplication>
#include <QSettings>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zegarnik"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The same Qt texts and window icon as the program's, which are part of what the form shows.
    applyProgramLook(app);

    FakeServices fakes;
    // Frozen at the start: nothing comes due while the form is measured.
    fakes.clock.set(QDateTime::currentDateTime());
    {
        QSettings file(QSettings::IniFormat, QSettings::UserScope, core::kSettingsOrganisation);
        file.beginGroup(core::kSettingsSection);
        for (const QString& key : file.childKeys())
            fakes.store.write(key, file.value(key).toString());
    }

    Form1 form(fakes.services());
    if (!form.load())
        return 1;
    // No alarm: its clock would wake the process every second. Without this timer the figures
    // would hold the alarm's cost, so its absence ends the program.
    auto* tick = form.findChild<QTimer*>(QStringLiteral("Timer1"));
    if (!tick)
        qFatal("zegarnik-formonly: the window has no alarm timer \"Timer1\" to stop");
    tick->stop();
    form.show();
    return QApplication::exec();
}
