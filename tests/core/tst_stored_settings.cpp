/*
 * Tests how StoredSettings moves to and from a settings store: the first-run defaults, the rule
 * that decides whether stored settings exist, what damaged or hand-edited values load as, and what
 * a save writes. Some cases use the in-memory fake, whose write and commit counters show what load
 * and save touch. Others copy a corpus file into a fresh config folder and read it through the
 * real QSettings-backed store, which points QSettings' global path at that folder. Load checks
 * only the first day's wake time to decide on a first run. A default save writes seventeen keys
 * and commits once.
 */
#include "core/appinfo.h"
#include "core/settingskeys.h"
#include "core/soundkind.h"
#include "core/storedsettings.h"
#include "fakes/memorysettingsstore.h"
#include "platform/settings/qtsettingsstore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using Values = QMap<QString, QString>;

using core::StoredSettings;
using Keys = QMap<QString, QString>;

// The seventeen keys as one value: the defaults, the first-run rule, what a hand-edited value
// becomes, and the save.
class TestStoredSettings final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Counts the folders made so far, and each new folder is named by the next number, so no two
    // uses share a path.
    int m_folders = 0;

    // Returns the key–value map a save leaves in an empty in-memory store, which is exactly what
    // the save wrote.
    static QMap<QString, QString> saved(const StoredSettings& settings)
    {
        MemorySettingsStore store;
        settings.save(store);
        return store.values();
    }

    // A config folder of its own for each use: Qt keeps files it has read, and would take a new
    // file of the same size and second for the old one.
    QString freshFolder()
    {
        const QString folder = m_home.filePath(QString::number(++m_folders));
        QDir().mkpath(folder);
        // setPath is process-wide, so every QtSettingsStore created after this call reads and
        // writes its ini file in this folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
        return folder;
    }

    // The settings as the real store reads them from a damaged file of the corpus.
    StoredSettings loadFixture(const QString& name)
    {
        // The real store looks for the organisation's ini file in the folder, so the fixture is
        // copied under that name.
        const QString file =
            freshFolder() + QLatin1Char('/') + core::kSettingsOrganisation + QStringLiteral(".ini");
        // A missing fixture aborts the whole run instead of failing one row.
        if (!QFile::copy(QStringLiteral(ZEGARNIK_SETTINGS_CORPUS "/") + name, file))
            qFatal("no fixture %s", qPrintable(name));
        // The copy may keep the source's permissions, so the owner is given read and write access
        // to the file.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        QtSettingsStore store(core::kSettingsOrganisation, core::kSettingsSection);
        return StoredSettings::load(store);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_home.isValid()); }

    // What a first run stores: every day unset and on, no kind, no file, the view unchecked.
    void defaultsAreTheFirstRunsValues()
    {
        QMap<QString, QString> expected;
        for (int day = 1; day <= 7; ++day) {
            expected.insert(QStringLiteral("dzien%1").arg(day), QStringLiteral("gg:mm:ss"));
            expected.insert(QStringLiteral("dzien%1Działa").arg(day),
                            QStringLiteral("-2147483630"));
        }
        expected.insert(QStringLiteral("rodzaj"), QString());
        expected.insert(QStringLiteral("mp3wav"), QString());
        expected.insert(QStringLiteral("widok"), QStringLiteral("0"));
        QCOMPARE(saved(StoredSettings{}), expected);
    }

    // Only the first day's wake time tells a store of ours; without it nothing else is read
    // and nothing is written.
    void firstRunRule_data()
    {
        QTest::addColumn<Keys>("stored");
        QTest::addColumn<bool>("firstRun");
        // Every key except dzien1, so the rows below show that no other key makes a store count as
        // stored settings.
        const Keys rest{{"dzien2", "06:00:00"},
                        {"dzien2Działa", "255"},
                        {"rodzaj", core::kKindBuiltIn},
                        {"mp3wav", "/a.mp3"},
                        {"widok", "1"}};
        QTest::newRow("empty store") << Keys{} << true;
        QTest::newRow("every key but the first day") << rest << true;
        Keys emptyFirstDay = rest;
        emptyFirstDay.insert(QStringLiteral("dzien1"), QString());
        // An empty first-day value counts the same as a missing one.
        QTest::newRow("first day empty") << emptyFirstDay << true;
        QTest::newRow("first day alone") << Keys{{"dzien1", "07:00:00"}} << false;
        // Any non-empty text, even a single space, marks the store as holding settings.
        QTest::newRow("first day a blank") << Keys{{"dzien1", " "}} << false;
    }
    void firstRunRule()
    {
        QFETCH(Keys, stored);
        QFETCH(bool, firstRun);
        MemorySettingsStore store;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            store.write(it.key(), it.value());
        // The writes made while filling the store are forgotten, so the counter below sees only
        // what isFirstRun and load do.
        store.writes = 0;
        QCOMPARE(StoredSettings::isFirstRun(store), firstRun);
        const StoredSettings loaded = StoredSettings::load(store);
        if (firstRun) {
            // On a first run, load returns the defaults and neither writes nor commits.
            QCOMPARE(loaded, StoredSettings{});
            QCOMPARE(store.writes, 0);
            QCOMPARE(store.commits, 0);
            return;
        }
        // Stored settings: the keys that are missing keep their defaults, save the switches,
        // which are written back as on.
        QCOMPARE(loaded.kind, QString());
        QCOMPARE(loaded.view, StoredSettings::kViewUnchecked);
        for (int day = 1; day <= 7; ++day) {
            QCOMPARE(loaded.week[size_t(day - 1)].switchCode, core::kSwitchOn);
            // Each missing switch is written back as the on code's stored text.
            QCOMPARE(store.read(core::keys::daySwitch(day)), QStringLiteral("-2147483630"));
        }
        // The seven switches written back go out in a single commit.
        QCOMPARE(store.commits, 1);
    }

    // Damaged files of the corpus, read through the real store: what each value becomes.
    void handEditedValues_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("wakeTime");
        QTest::addColumn<qint32>("switchCode");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("view");
        const qint32 on = core::kSwitchOn;
        const QString builtIn = core::kKindBuiltIn;
        // The columns are the fixture, the day index, and then the expected wake time, switch,
        // kind and view.
        QTest::newRow("switch letters: on")
            << "switch-letters.ini" << 0 << "06:30:00" << on << builtIn << 1;
        QTest::newRow("switch beyond 32 bits: on")
            << "switch-too-big.ini" << 0 << "06:30:00" << on << builtIn << 1;
        QTest::newRow("switch empty: on")
            << "switch-empty.ini" << 0 << "06:30:00" << on << builtIn << 1;
        // -0 parses as 0, an off code, so this day loads as off, not on.
        QTest::newRow("switch -0: off")
            << "switch-minus-zero.ini" << 0 << "06:30:00" << qint32(0) << builtIn << 1;
        QTest::newRow("hour 25") << "wake-times-out-of-range.ini" << 0 << "00:00:00" << on
                                 << builtIn << 1;
        QTest::newRow("second 60")
            << "wake-times-out-of-range.ini" << 2 << "00:00:00" << on << builtIn << 1;
        // Trailing text after the time is cut off and the time itself is kept, not replaced by
        // midnight.
        QTest::newRow("text after the time: cut to the box")
            << "wake-time-too-long.ini" << 0 << "06:30:00" << on << builtIn << 1;
        QTest::newRow("short form kept")
            << "wake-times-short-forms.ini" << 0 << "6:30:00" << on << builtIn << 1;
        // Sunday is index 6. Its placeholder survives, and 255 loads as the off code.
        QTest::newRow("placeholder kept, Sunday off")
            << "wake-times-short-forms.ini" << 6 << "gg:mm:ss" << qint32(255) << builtIn << 1;
        QTest::newRow("unknown kind: none")
            << "kind-unknown.ini" << 0 << "06:30:00" << on << QString() << 1;
        // The kind is kept only on an exact match, so a change of case drops it to none.
        QTest::newRow("kind in lower case: none")
            << "kind-lower-case.ini" << 0 << "06:30:00" << on << QString() << 1;
        QTest::newRow("view 2: grayed") << "view-2.ini" << 0 << "06:30:00" << on << builtIn << 2;
        // A view outside 0 to 2 loads as unchecked, 0.
        QTest::newRow("view 7: unchecked") << "view-7.ini" << 0 << "06:30:00" << on << builtIn << 0;
        QTest::newRow("view letter: unchecked")
            << "view-letter.ini" << 0 << "06:30:00" << on << builtIn << 0;
        QTest::newRow("view -1: unchecked")
            << "view-minus-1.ini" << 0 << "06:30:00" << on << builtIn << 0;
        // Without dzien1 the file counts as a first run, so even day 2 loads with the default
        // values.
        QTest::newRow("no first day: the defaults")
            << "no-first-day.ini" << 1 << "gg:mm:ss" << on << QString() << 0;
    }
    void handEditedValues()
    {
        QFETCH(QString, fixture);
        QFETCH(int, day);
        QFETCH(QString, wakeTime);
        QFETCH(qint32, switchCode);
        QFETCH(QString, kind);
        QFETCH(int, view);
        const StoredSettings loaded = loadFixture(fixture);
        QCOMPARE(loaded.week[size_t(day)].wakeTime, wakeTime);
        QCOMPARE(loaded.week[size_t(day)].switchCode, switchCode);
        QCOMPARE(loaded.kind, kind);
        QCOMPARE(loaded.view, view);
    }

    // What is saved comes back as it was, through the real file.
    void savedSettingsLoadBack()
    {
        StoredSettings settings;
        settings.week[0] = {QStringLiteral("06:30:15"), core::kSwitchOff};
        // A short wake-time form and a switch code that is neither on nor off must both come back
        // unchanged.
        settings.week[6] = {QStringLiteral("7:05"), qint32(16711680)};
        settings.kind = core::kKindFile;
        // Non-ASCII letters, a comma and quotes in the path check that the ini round trip keeps
        // the text intact.
        settings.soundFile = QStringLiteral("/muzyka/Żółta łódź, \"1\".mp3");
        settings.view = StoredSettings::kViewGrayed;
        settings.snooze = {QDateTime(QDate(2026, 12, 14), QTime(6, 40, 5)),
                           QStringLiteral("/muzyka/Żółta łódź, \"1\".mp3"),
                           core::ExtraTask::SilenceAfter, 12};
        settings.skipped = QDateTime(QDate(2026, 12, 15), QTime(6, 30));
        // Both stores below use this one new folder, so the second reads the file the first one
        // wrote.
        freshFolder();
        {
            QtSettingsStore store(core::kSettingsOrganisation, core::kSettingsSection);
            settings.save(store);
        }
        // The first store is destroyed at the closing brace, which lets its queued writes reach
        // the file before this store reads it.
        QtSettingsStore store(core::kSettingsOrganisation, core::kSettingsSection);
        QCOMPARE(StoredSettings::load(store), settings);
        // loadSoundFile reads only the file key, and it must agree with the full load.
        QCOMPARE(StoredSettings::loadSoundFile(store), settings.soundFile);
    }

    // The plans beside the form, as a hand edit or an older save may leave them.
    void storedPlans_data()
    {
        QTest::addColumn<Values>("stored");
        QTest::addColumn<QDateTime>("until");
        QTest::addColumn<int>("task");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QDateTime>("skipped");
        const QDateTime at(QDate(2026, 12, 14), QTime(6, 40, 5));
        const QDateTime skip(QDate(2026, 12, 15), QTime(6, 30));
        const auto plans = [](const QString& moment, const QString& sound, const QString& task,
                              const QString& minutes, const QString& skipped) {
            // dzien1 is always set, so load never treats these stores as a first run and does read
            // the plan keys.
            return QMap<QString, QString>{{QStringLiteral("dzien1"), QStringLiteral("06:30:00")},
                                          {QStringLiteral("drzemka"), moment},
                                          {QStringLiteral("drzemkaplik"), sound},
                                          {QStringLiteral("drzemkazadanie"), task},
                                          {QStringLiteral("drzemkaminuty"), minutes},
                                          {QStringLiteral("pominiete"), skipped}};
        };
        const QString a = QStringLiteral("/a.mp3");
        QTest::newRow("both plans")
            << plans("2026-12-14T06:40:05", a, "1", "5", "2026-12-15T06:30:00") << at << 1 << 5
            << skip;
        // Missing plans load as no moment, task 0, minutes 1 and no skip.
        QTest::newRow("no plans") << plans({}, {}, {}, {}, {}) << QDateTime() << 0 << 1
                                  << QDateTime();
        // Moments must carry seconds. A shorter form drops both the snooze and the skip.
        QTest::newRow("moment without seconds: none")
            << plans("2026-12-14T06:40", a, "1", "5", "2026-12-15T06:30") << QDateTime() << 0 << 1
            << QDateTime();
        QTest::newRow("no such day: none")
            << plans("2026-02-30T06:40:05", a, "2", "5", "2026-02-31T06:30:00") << QDateTime() << 0
            << 1 << QDateTime();
        // A snooze without its sound file is dropped whole.
        QTest::newRow("snooze without its sound: none")
            << plans("2026-12-14T06:40:05", {}, "2", "5", {}) << QDateTime() << 0 << 1
            << QDateTime();
        // Task 3 and 100 minutes are out of range and fall back to 0 and 1, while the snooze's
        // moment is kept.
        QTest::newRow("unknown task, minutes out of range: none and 1")
            << plans("2026-12-14T06:40:05", a, "3", "100", {}) << at << 0 << 1 << QDateTime();
        // Minutes of 0 and a task that is not a number fall back the same way.
        QTest::newRow("minutes 0, task not a number")
            << plans("2026-12-14T06:40:05", a, "x", "0", {}) << at << 0 << 1 << QDateTime();
    }
    void storedPlans()
    {
        QFETCH(Values, stored);
        MemorySettingsStore store;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            // Empty entries are not written, so an empty cell in the table stands for a missing
            // key.
            if (!it.value().isEmpty())
                store.write(it.key(), it.value());
        }
        const StoredSettings loaded = StoredSettings::load(store);
        QTEST(loaded.snooze.until, "until");
        QTEST(int(loaded.snooze.task), "task");
        QTEST(loaded.snooze.minutes, "minutes");
        QTEST(loaded.skipped, "skipped");
        // A valid snooze keeps its stored file, and an invalid one has no sound.
        QCOMPARE(loaded.snooze.sound,
                 loaded.snooze.isValid() ? stored.value(QStringLiteral("drzemkaplik")) : QString());
    }

    // A save without plans takes their keys away, so an ended snooze never rings again.
    void aSaveWithoutPlansRemovesTheirKeys()
    {
        MemorySettingsStore store;
        StoredSettings settings;
        settings.snooze = {QDateTime(QDate(2026, 12, 14), QTime(6, 40)), QStringLiteral("/a.mp3"),
                           core::ExtraTask::RepeatEvery, 3};
        settings.skipped = QDateTime(QDate(2026, 12, 15), QTime(6, 30));
        settings.save(store);
        for (const QString& key : core::keys::plans())
            QVERIFY2(!store.read(key).isEmpty(), qPrintable(key));
        // Saving the defaults over the same store must remove each plan key, not leave it blank.
        StoredSettings{}.save(store);
        for (const QString& key : core::keys::plans())
            QVERIFY2(!store.values().contains(key), qPrintable(key));
    }

    // A save writes every key once and makes the store durable in one step.
    void saveWritesEveryKeyAndCommitsOnce()
    {
        MemorySettingsStore store;
        StoredSettings{}.save(store);
        // The defaults hold no plans, so only the seventeen form keys are written, each once.
        QCOMPARE(store.writes, 17);
        QCOMPARE(store.commits, 1);
        QCOMPARE(store.values().keys(), [] {
            QStringList keys = core::keys::all();
            keys.sort();
            return keys;
        }());
    }
};

QTEST_GUILESS_MAIN(TestStoredSettings)
#include "tst_stored_settings.moc"
