// The whole settings file as a hand or a broken disk may leave it: the real store reads it, the
// program's readers turn every key into state, and what the program then saves it reads back
// exactly. The file as the store's worker thread holds it, without the thread: the queue in front
// of it never sees what the file holds.

#include "check.h"
#include "core/dayslot.h"
#include "core/settingskeys.h"
#include "platform/settings/qtsettingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

QString g_folder;
quint64 g_round = 0;

bool writeFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // A folder of its own in memory: every input is one settings file.
    g_folder = QStringLiteral("/dev/shm/zegarnik-fuzz-%1").arg(::getpid());
    QDir().mkpath(g_folder);
    std::atexit([] { QDir(g_folder).removeRecursively(); });
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(g_folder));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A new name each time: the store caches what it read under the file's name.
    const QString name = QStringLiteral("K%1").arg(++g_round);
    const QString path = g_folder + QLatin1Char('/') + name + QStringLiteral(".ini");
    const QString copyName = name + QStringLiteral("b");
    const QString copyPath = g_folder + QLatin1Char('/') + copyName + QStringLiteral(".ini");
    if (!writeFile(path, data, size))
        std::abort();

    QHash<QString, QString> saved;
    {
        IniFileBackend store(name, QStringLiteral("Zegarnik"));
        // As the start-up reads them.
        for (int day = 1; day <= core::kDaysPerWeek; ++day) {
            const QString time = store.read(core::keys::wakeTime(day));
            const QString wake = core::normalisedWakeTime(time.left(core::kWakeTimeMaxLength));
            (void)core::parseSwitchCode(store.read(core::keys::daySwitch(day)));
            store.write(core::keys::wakeTime(day), wake);
        }
        (void)core::keys::parseView(store.read(core::keys::kView));
        // Everything read goes back as it was, as a save does with untouched controls.
        for (const QString& key : core::keys::all()) {
            saved.insert(key, store.read(key));
            store.write(key, saved.value(key));
        }
        // The folder is writable: the save must have gone through.
        FUZZ_CHECK(store.commit() != QSettings::AccessError);
    }
    // The saved file, read afresh, holds exactly what was saved.
    FUZZ_CHECK(QFile::copy(path, copyPath));
    {
        IniFileBackend reread(copyName, QStringLiteral("Zegarnik"));
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            const QString back = reread.read(it.key());
            if (back != it.value()) {
                std::fprintf(stderr, "key %s: saved \"%s\", read back \"%s\"\n",
                             qPrintable(it.key()), qPrintable(it.value()), qPrintable(back));
                FUZZ_CHECK(back == it.value());
            }
        }
    }
    QFile::remove(path);
    QFile::remove(copyPath);
    return 0;
}
