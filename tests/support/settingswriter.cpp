// Saves the settings through the real store over and over, each save a whole new version: every
// key holds "v" and the version number. It prints the version before and after each save. A test
// kills it at random moments; with --once it saves one version and ends normally.

#include "core/appinfo.h"
#include "core/settingskeys.h"
#include "platform/settings/qtsettingsstore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const bool once = app.arguments().contains(QStringLiteral("--once"));
    QtSettingsStore store(core::kSettingsOrganisation, core::kSettingsSection);
    // Big enough that a save takes a while, so kills land inside saves.
    const QString padding(256 * 1024, u'p');

    qint64 version = store.read(core::keys::kView).mid(1).toLongLong();
    for (;;) {
        const QString text = QStringLiteral("v%1").arg(++version);
        std::printf("saving %lld\n", version);
        std::fflush(stdout);
        for (const QString& key : core::keys::all())
            store.write(key, key == core::keys::kSoundFile ? text + u'/' + padding : text);
        store.commit();
        // Saved once the store's worker has written it.
        store.finish(QDeadlineTimer::Forever);
        if (store.status() != QSettings::NoError) {
            std::printf("failed %lld\n", version);
            return 1;
        }
        std::printf("saved %lld\n", version);
        std::fflush(stdout);
        if (once)
            return 0;
    }
}
