// Starts the main window on the real settings file in $XDG_CONFIG_HOME, with every other service
// faked, prints what the window shows as JSON and saves once more: a test runs it once per damaged
// file, as another user when the case needs file permissions to count.

#include "fakes/services.h"
#include "platform/settings/qtsettingsstore.h"
#include "ui/daylabel.h"
#include "ui/form1.h"

#include "core/appinfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    FakeServices fakes;
    QtSettingsStore store(core::kSettingsOrganisation, core::kSettingsSection);
    Services services = fakes.services();
    services.store = &store;

    Form1 form(services);
    QJsonObject report;
    report.insert(QStringLiteral("loaded"), form.load());
    form.show();
    QApplication::processEvents();

    QJsonArray days;
    for (int i = 0; i < 7; ++i) {
        const auto* box = form.findChild<QLineEdit*>(QStringLiteral("d1_%1").arg(i));
        const auto* label = form.findChild<DayLabel*>(QStringLiteral("Label1_%1").arg(i));
        days.append(QJsonObject{{QStringLiteral("time"), box->text()},
                                {QStringLiteral("switch"), QString::number(label->colourCode())}});
    }
    report.insert(QStringLiteral("days"), days);
    report.insert(QStringLiteral("kind"),
                  form.findChild<QComboBox*>(QStringLiteral("rodzaj"))->currentText());
    report.insert(QStringLiteral("path"),
                  form.findChild<QLineEdit*>(QStringLiteral("path"))->text());
    // As the store counts it: 0 unchecked, 1 checked, 2 grayed.
    const Qt::CheckState view = form.findChild<QCheckBox*>(QStringLiteral("Check1"))->checkState();
    report.insert(QStringLiteral("view"), view == Qt::Checked            ? 1
                                          : view == Qt::PartiallyChecked ? 2
                                                                         : 0);
    report.insert(QStringLiteral("scheduleShown"),
                  form.findChild<QGroupBox*>(QStringLiteral("Frame1"))->isVisible());
    report.insert(QStringLiteral("recommendationsShown"),
                  form.findChild<QGroupBox*>(QStringLiteral("Frame2"))->isVisible());
    report.insert(QStringLiteral("visible"), form.isVisible());
    report.insert(QStringLiteral("title"), form.windowTitle());
    report.insert(QStringLiteral("file"), store.fileName());
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
    // The next save, as "UCISZ" or the exit question makes it, writes what the window shows.
    form.SaveSettings();
    return 0;
}
