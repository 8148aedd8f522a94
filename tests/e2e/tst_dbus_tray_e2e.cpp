#include "e2e.h"
#include "support/sessionbus.h"
#include "support/statusnotifierpanel.h"
#include "support/xdisplaymain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace e2e;
using testsupport::MenuEntry;
using testsupport::ProgramRun;
using testsupport::StatusNotifierPanel;
using testsupport::UserProfile;

namespace {

const QString kSilence = QStringLiteral("UCISZ");
const QString kSnooze = QStringLiteral("Drzemka");
const QString kShowHide = QStringLiteral("Pokaż/Ukryj zegarnik");
const QString kSetWakeTime = QStringLiteral("Ustaw budzenie");
const QString kAbout = QStringLiteral("O programie...");
const QString kProgramPage = QStringLiteral("Strona programu");
const QString kCommentPage = QStringLiteral("Wystaw komentarz");
const QString kNewVersion = QStringLiteral("Nowa wersja?");
const QString kExit = QStringLiteral("Wyłącz zegarnik");
const QRegularExpression kAboutTitle(QStringLiteral("^Zegarnik 1\\.04 by KORVINEX$"));
// Without a network the check ends at one of its first two boxes.
const QRegularExpression
    kUpdateBoxTitle(QStringLiteral("^Brak połączenia z (internetem|serwerem)$"));

// The entry with this label, at the top or in a submenu.
const MenuEntry* find(const MenuEntry& menu, const QString& label)
{
    for (const MenuEntry& entry : menu.children) {
        if (entry.label() == label)
            return &entry;
        if (const MenuEntry* inner = find(entry, label))
            return inner;
    }
    return nullptr;
}

QStringList labels(const MenuEntry& menu)
{
    QStringList all;
    for (const MenuEntry& entry : menu.children)
        all << entry.label();
    return all;
}

bool enabled(const MenuEntry& entry)
{
    return entry.properties.value(QStringLiteral("enabled"), true).toBool();
}

const QString kTitle = QStringLiteral("Zegarnik 1.04 by KORVINEX");
const QString kNothingPlanned = QStringLiteral("Brak zaplanowanego budzenia");
const QString kSkip = QStringLiteral("Pomiń najbliższe budzenie");
const QString kSnoozeKey = QStringLiteral("drzemka");
const QString kSkippedKey = QStringLiteral("pominiete");
// The helper is handed a moment this long before the ring, so the computer is up by then.
constexpr int kWakeLeadSecs = 20;

// A moment as the menu names it, "wt 06:30:00", and as the tooltip does, "wtorek 06:30:00".
QString shortMoment(const QDateTime& moment)
{
    static const QStringList days{"pn", "wt", "śr", "czw", "pt", "sob", "nd"};
    return days.at(moment.date().dayOfWeek() - 1) + u' ' + moment.toString(u"HH:mm:ss");
}

QString nextAlarmLine(const QDateTime& moment)
{
    static const QStringList days{"poniedziałek", "wtorek", "środa",    "czwartek",
                                  "piątek",       "sobota", "niedziela"};
    return QStringLiteral("Najbliższe budzenie: ") + days.at(moment.date().dayOfWeek() - 1) + u' ' +
           moment.toString(u"HH:mm:ss");
}

QString storedMoment(const QDateTime& moment)
{
    return moment.toString(u"yyyy-MM-ddTHH:mm:ss");
}

QDateTime wholeSecondsFromNow(int seconds)
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.addMSecs(-now.time().msec()).addSecs(seconds);
}

// The program in a folder of the test's own, the same build beside the same files, but with the
// stand-in for zegarnik-wake, which writes down every moment the program hands it.
class WithWakeStandIn
{
public:
    explicit WithWakeStandIn(const QString& built)
    {
        if (m_dir.isValid())
            m_program = e2e::programBesideWakeStandIn(built, QStringLiteral(ZEGARNIK_WAKE_STANDIN),
                                                      m_dir.path());
        m_valid = !m_program.isEmpty();
        // Inherited through the program by the stand-in.
        qputenv("ZEGARNIK_WAKE_RECORD", QFile::encodeName(record()));
    }
    ~WithWakeStandIn() { qunsetenv("ZEGARNIK_WAKE_RECORD"); }

    bool isValid() const { return m_valid; }
    QString program() const { return m_program; }
    // The moments handed over since the last forget(), in order.
    QList<QDateTime> moments() const
    {
        QList<QDateTime> all;
        QFile file(record());
        if (!file.open(QIODevice::ReadOnly))
            return all;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("moment "))
                all << QDateTime::fromSecsSinceEpoch(line.mid(7).toLongLong());
        }
        return all;
    }
    QDateTime armed() const
    {
        const QList<QDateTime> all = moments();
        return all.isEmpty() ? QDateTime() : all.last();
    }
    void forget() const { QFile::remove(record()); }

private:
    QString record() const { return m_dir.filePath(QStringLiteral("record.txt")); }

    QTemporaryDir m_dir;
    QString m_program;
    bool m_valid = false;
};

// Two days on: the upcoming wake time two hours from now, the following one two days after it at
// 07:15:00, every other day off.
struct FarWeek
{
    QMap<QString, QString> settings;
    QDateTime upcoming;
    QDateTime following;
};

FarWeek farWeek()
{
    FarWeek week;
    week.upcoming = wholeSecondsFromNow(2 * 3600);
    week.following = QDateTime(week.upcoming.date().addDays(2), QTime(7, 15));
    week.settings = everyDayAt(week.upcoming.time(), kBuiltIn, QString());
    for (int day = 1; day <= 7; ++day)
        week.settings.insert(QStringLiteral("dzien%1Działa").arg(day), QStringLiteral("255"));
    const int first = week.upcoming.date().dayOfWeek();
    const int second = week.following.date().dayOfWeek();
    week.settings.insert(QStringLiteral("dzien%1Działa").arg(first), QStringLiteral("-2147483630"));
    week.settings.insert(QStringLiteral("dzien%1Działa").arg(second),
                         QStringLiteral("-2147483630"));
    week.settings.insert(QStringLiteral("dzien%1").arg(second), QStringLiteral("07:15:00"));
    return week;
}

} // namespace

// The built program in a D-Bus panel (StatusNotifierItem), as KDE Plasma, Xfce, LXQt and the
// others show it: a watcher and a host of the test's own on a private session bus, on a display
// without X11's classic notification area, so nothing else could show the icon.
class TestDBusTrayE2E final : public QObject
{
    Q_OBJECT

public:
    explicit TestDBusTrayE2E(testsupport::TrayDisplay& display)
        : m_display(display), m_x(display.display()), m_desktop(m_x, m_builtProgram), m_panel(m_bus)
    {
    }

private:
    testsupport::TrayDisplay& m_display;
    const QString m_builtProgram = programUnderTest(QStringLiteral(ZEGARNIK_PROGRAM));
    testsupport::XDesktop m_x;
    Desktop m_desktop;
    testsupport::PrivateSessionBus m_bus;
    StatusNotifierPanel m_panel;
    // A browser that only writes down the addresses it is given.
    QTemporaryDir m_browser;
    UserProfile m_user;
    std::unique_ptr<ProgramRun> m_run;
    XWindowId m_window = 0;
    QString m_item;

    QString openedFile() const { return m_browser.filePath(QStringLiteral("opened.txt")); }

    QStringList opened() const
    {
        QFile file(openedFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::unique_ptr<ProgramRun> start(const UserProfile& profile, const QString& program = {})
    {
        auto run =
            std::make_unique<ProgramRun>(program.isEmpty() ? m_builtProgram : program, profile);
        return run->start() ? std::move(run) : nullptr;
    }

    // A run of the program in the profile, its window up and its icon in the panel.
    bool startShown(const UserProfile& profile, const QString& program,
                    std::unique_ptr<ProgramRun>& run)
    {
        run = start(profile, program);
        if (!run || m_desktop.waitForMainWindow(*run) == 0)
            return false;
        m_item = waitForItem();
        return !m_item.isEmpty();
    }

    // "Drzemka" and the skip item, the two entries right under "UCISZ"; nothing when the menu
    // has not that shape.
    std::optional<std::pair<MenuEntry, MenuEntry>> planItems()
    {
        const auto menu = m_panel.menu(m_item);
        if (!menu)
            return std::nullopt;
        const qsizetype silence = labels(*menu).indexOf(kSilence);
        if (silence < 0 || silence + 2 >= menu->children.size() ||
            menu->children.at(silence + 1).label() != kSnooze)
            return std::nullopt;
        return std::pair(menu->children.at(silence + 1), menu->children.at(silence + 2));
    }

    QString skipLabel()
    {
        const auto items = planItems();
        return items ? items->second.label() : QString();
    }

    // The tooltip's lines as a panel shows them: its title, then its text. Qt (6.4) puts both
    // lines in the title and leaves the text empty.
    QStringList toolTipLines()
    {
        QStringList lines = m_panel.toolTipTitle(m_item).split(u'\n');
        const QString text = m_panel.toolTipText(m_item);
        if (!text.isEmpty())
            lines += text.split(u'\n');
        return lines;
    }

    // The one item of the program, once the watcher has it.
    QString waitForItem()
    {
        const bool one = QTest::qWaitFor([&] { return m_panel.items().size() == 1; }, kTimeoutMs);
        return one ? m_panel.items().first() : QString();
    }

    bool choose(const QString& label)
    {
        const auto menu = m_panel.menu(m_item);
        const MenuEntry* entry = menu ? find(*menu, label) : nullptr;
        return entry && m_panel.choose(m_item, entry->id);
    }

    bool waitViewable(XWindowId window, bool viewable)
    {
        return QTest::qWaitFor([&] { return m_x.isViewable(window) == viewable; }, kTimeoutMs);
    }

    // The main window in the tray, as each menu case starts, whatever the case before left.
    bool hidden()
    {
        if (m_item.isEmpty() || !m_run || !m_run->isRunning())
            return false;
        if (m_x.isViewable(m_window) && !m_panel.activate(m_item))
            return false;
        return waitViewable(m_window, false);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_x.isOpen(), "cannot open the test display");
        QVERIFY2(m_bus.isRunning(), "no dbus-daemon (Debian package dbus-daemon)");
        QVERIFY(m_browser.isValid());
        QVERIFY(m_user.isValid());
        // Qt hands pages to xdg-open when it finds one.
        const QString browser = m_browser.filePath(QStringLiteral("xdg-open"));
        QFile script(browser);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(openedFile()) +
                     "'\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
        qputenv("PATH", QFile::encodeName(m_browser.path()) + ':' + qgetenv("PATH"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    }

    // A program started at login before the panel: its icon comes when the panel does, also
    // when the watcher is there before the part that shows the icons.
    void theIconComesWithAPanelStartedLater()
    {
        UserProfile profile;
        auto run = start(profile);
        QVERIFY(run);
        const XWindowId window = m_desktop.waitForMainWindow(*run);
        QVERIFY2(window != 0, qPrintable(run->log()));
        QVERIFY(m_panel.startWatcher());
        QVERIFY(m_panel.startHost());
        const QString item = waitForItem();
        QVERIFY2(!item.isEmpty(), qPrintable(run->log()));
        QCOMPARE(m_panel.registrations(), 1);

        // It is the program's, and works: a left click hides the window.
        QVERIFY(m_panel.activate(item));
        QVERIFY(waitViewable(window, false));
        QVERIFY(m_panel.activate(item));
        QVERIFY(waitViewable(window, true));

        // A restarted panel gets the icon back.
        m_panel.stop();
        QVERIFY(m_panel.startWatcher());
        QVERIFY(m_panel.startHost());
        QVERIFY2(!waitForItem().isEmpty(), qPrintable(run->log()));
        QCOMPARE(m_panel.items().size(), 1);
        run->terminate();
        m_panel.stop();
    }

    void theIconRegistersOnceWithAPanelAlreadyThere()
    {
        QVERIFY(m_panel.startWatcher());
        QVERIFY(m_panel.startHost());
        m_run = start(m_user);
        QVERIFY(m_run);
        m_window = m_desktop.waitForMainWindow(*m_run);
        QVERIFY2(m_window != 0, qPrintable(m_run->log()));
        m_item = waitForItem();
        QVERIFY2(!m_item.isEmpty(), qPrintable(m_run->log()));
        QCOMPARE(toolTipLines().first(), kTitle);

        // Closed and shown again: still the one icon, registered once.
        QVERIFY(m_desktop.closeAndWaitHidden(m_window));
        QVERIFY(m_panel.activate(m_item));
        QVERIFY(waitViewable(m_window, true));
        QCOMPARE(m_panel.items(), QStringList{m_item});
        QCOMPARE(m_panel.registrations(), 1);
    }

    void thePanelReadsTheMenu()
    {
        QVERIFY(!m_item.isEmpty());
        const auto menu = m_panel.menu(m_item);
        QVERIFY2(menu, "no menu exported");
        // A first start: no wake time set, nothing rings, nothing to skip.
        QCOMPARE(labels(*menu),
                 (QStringList{kSilence, kSnooze, kSkip, kShowHide, kSetWakeTime, "-", kAbout,
                              kProgramPage, kCommentPage, kNewVersion, "-", kExit}));
        const MenuEntry* days = find(*menu, kSetWakeTime);
        QCOMPARE(days->properties.value(QStringLiteral("children-display")).toString(),
                 QStringLiteral("submenu"));
        QCOMPARE(labels(*days), (QStringList{"Poniedziałek", "Wtorek", "Środa", "Czwartek",
                                             "Piątek", "Sobota", "Niedziela"}));
        for (const MenuEntry* entry : {&*menu, days}) {
            for (const MenuEntry& item : entry->children) {
                const bool off = item.label() == kSnooze || item.label() == kSkip;
                QVERIFY2(enabled(item) != off &&
                             item.properties.value(QStringLiteral("visible"), true).toBool(),
                         qPrintable(item.label()));
            }
        }
    }

    // The panel shows the menu itself; the program, told of the right click as well, must not
    // open a second one.
    void aRightClickOpensNoMenuOfTheProgram()
    {
        QVERIFY(!m_item.isEmpty());
        QVERIFY(m_x.isViewable(m_window));
        for (const bool shown : {true, false}) {
            QVERIFY(m_panel.contextMenu(m_item));
            // Handled in turn: once the tooltip is read, the right click has been handled.
            QVERIFY(!m_panel.toolTipTitle(m_item).isEmpty());
            QVERIFY2(
                !QTest::qWaitFor([&] { return !m_x.popupMenus(m_run->pid()).isEmpty(); }, 1500),
                "the program opened a menu of its own");
            QVERIFY(m_panel.activate(m_item));
            QVERIFY(waitViewable(m_window, !shown));
        }
        QVERIFY(m_x.isViewable(m_window));
        QVERIFY(m_panel.activate(m_item));
        QVERIFY(waitViewable(m_window, false));
    }

    // Every item works from the panel's menu while the window stays hidden.
    void showHideItemToggles()
    {
        QVERIFY(hidden());
        QVERIFY(choose(kShowHide));
        QVERIFY(waitViewable(m_window, true));
        QVERIFY(choose(kShowHide));
        QVERIFY(waitViewable(m_window, false));
    }

    void dayItemOpensTheEditor()
    {
        QVERIFY(hidden());
        QVERIFY(choose(QStringLiteral("Środa")));
        const XWindowId editor = m_desktop.waitForWindow(*m_run, kEditorTitle);
        QVERIFY2(editor != 0, "the editor did not open");
        QVERIFY(!m_x.isViewable(m_window));
        QVERIFY(m_desktop.clickOnForm(editor, kEditorCancel));
        QVERIFY(waitViewable(editor, false));
    }

    void pageItemsOpenTheirPages()
    {
        QVERIFY(hidden());
        QVERIFY(choose(kProgramPage));
        QVERIFY(choose(kCommentPage));
        const QString server = QStringLiteral(ZEGARNIK_SERVER_URL);
        const QStringList expected{server + QStringLiteral("/index.php?s=prg/zegarnik"),
                                   server + QStringLiteral("/index.php?s=komentarze&appid=3")};
        QTRY_COMPARE_WITH_TIMEOUT(opened(), expected, kTimeoutMs);
        QVERIFY(!m_x.isViewable(m_window));
    }

    void aboutItemAsksAndOpensTheHomePage()
    {
        QVERIFY(hidden());
        QFile::remove(openedFile());
        QVERIFY(choose(kAbout));
        const XWindowId box = m_desktop.waitForWindow(*m_run, kAboutTitle);
        QVERIFY2(box != 0, "no about box");
        QVERIFY(m_desktop.typeInto(box, {QStringLiteral("t")}));
        QTRY_COMPARE_WITH_TIMEOUT(opened().size(), 1, kTimeoutMs);
        QVERIFY(opened().first().startsWith(QStringLiteral(ZEGARNIK_HOME_URL)));
        QVERIFY(!m_x.isViewable(m_window));
    }

    void updateItemChecks()
    {
        QVERIFY(hidden());
        QVERIFY(choose(kNewVersion));
        const XWindowId box = m_desktop.waitForWindow(*m_run, kUpdateBoxTitle);
        QVERIFY2(box != 0, qPrintable(m_run->log()));
        QVERIFY(m_desktop.typeInto(box, {QStringLiteral("Return")}));
        QVERIFY(waitViewable(box, false));
        QVERIFY(!m_x.isViewable(m_window));
    }

    // The last: the icon leaves the panel with the program.
    void exitItemEndsAndTakesTheIcon()
    {
        QVERIFY(hidden());
        QVERIFY(choose(kExit));
        const XWindowId question = m_desktop.waitForWindow(*m_run, kExitQuestionTitle);
        QVERIFY2(question != 0, "no exit question");
        QVERIFY(m_desktop.typeInto(question, {QStringLiteral("t")}));
        QCOMPARE(m_run->waitForExit(kTimeoutMs), std::optional<int>(0));
        QTRY_VERIFY_WITH_TIMEOUT(m_panel.items().isEmpty(), kTimeoutMs);
        m_panel.stop();
    }

    // "UCISZ" in the panel's menu silences a ring while the window is hidden.
    void silenceItemSilencesARing()
    {
        // Whatever a failed case left running goes first.
        m_run.reset();
        testsupport::PulseFixture pulse;
        QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
        QVERIFY(m_panel.startWatcher());
        QVERIFY(m_panel.startHost());
        UserProfile profile;
        std::unique_ptr<ProgramRun> run;
        QVERIFY(pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        const QDateTime wake =
            m_desktop.startRingingSoon(profile, QStringLiteral("Dźwięk zegarnika"), QString(), run);
        QVERIFY2(wake.isValid(), qPrintable(run ? run->log() : QString()));
        m_item = waitForItem();
        QVERIFY(!m_item.isEmpty());
        QVERIFY2(m_desktop.hearRing(pulse, wake), qPrintable(run->log()));
        QVERIFY(choose(kSilence));
        QVERIFY2(pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs), "UCISZ did not silence it");
        const auto span = testsupport::findSound(pulse.capturedPcm(), kHeardDbfs);
        QVERIFY(span);
        // Silenced, not run out: the built-in sound's last beep ends 4.45 s after its start.
        QVERIFY2(span->lengthMs() < 4000, qPrintable(QString::number(span->lengthMs())));
        QVERIFY(run->isRunning());
        run->terminate();
        m_panel.stop();
    }

    // "Drzemka" in the panel's menu, enabled only while a ring plays, silences it and plans it
    // again ten minutes on: stored, handed to the wake helper ahead of it, named by the tooltip.
    void snoozeItemSnoozesARing()
    {
        m_run.reset();
        testsupport::PulseFixture pulse;
        QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
        QVERIFY(m_panel.startWatcher());
        QVERIFY(m_panel.startHost());
        const WithWakeStandIn standIn(m_builtProgram);
        QVERIFY(standIn.isValid());
        Desktop desktop(m_x, standIn.program());
        UserProfile profile;
        std::unique_ptr<ProgramRun> run;
        QVERIFY(pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        const QDateTime wake = desktop.startRingingSoon(profile, kBuiltIn, QString(), run);
        QVERIFY2(wake.isValid(), qPrintable(run ? run->log() : QString()));
        m_item = waitForItem();
        QVERIFY(!m_item.isEmpty());
        QVERIFY2(m_desktop.hearRing(pulse, wake), qPrintable(run->log()));
        auto items = planItems();
        QVERIFY(items);
        QVERIFY(enabled(items->first));
        const QDateTime chosen = wholeSecondsFromNow(0);
        QVERIFY(m_panel.choose(m_item, items->first.id));
        QVERIFY2(pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs), "Drzemka did not silence it");
        const QDateTime silenced = QDateTime::currentDateTime();
        const auto span = testsupport::findSound(pulse.capturedPcm(), kHeardDbfs);
        QVERIFY(span);
        QVERIFY2(span->lengthMs() < 4000, qPrintable(QString::number(span->lengthMs())));

        QDateTime until;
        QTRY_VERIFY_WITH_TIMEOUT(
            (until = QDateTime::fromString(profile.settings().value(kSnoozeKey), Qt::ISODate))
                .isValid(),
            kTimeoutMs);
        // Ten minutes from the moment it was chosen, to the second.
        const QDateTime snoozed = until.addSecs(-10 * 60);
        QVERIFY2(snoozed >= chosen && snoozed <= silenced, qPrintable(storedMoment(until)));
        QTRY_COMPARE_WITH_TIMEOUT(standIn.armed(), until.addSecs(-kWakeLeadSecs), kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(toolTipLines(), (QStringList{kTitle, nextAlarmLine(until)}),
                                  kTimeoutMs);
        items = planItems();
        QVERIFY(items);
        QVERIFY(!enabled(items->first));
        QVERIFY(run->isRunning());
        run->terminate();
        m_panel.stop();
    }

    // The skip item under "Drzemka" skips the upcoming wake time once: stored, passed over by the
    // wake helper and by the tooltip, kept over a restart, brought back by the same item.
    void skipItemSkipsTheNextWakeTimeOnce()
    {
        m_run.reset();
        QVERIFY(m_panel.startWatcher());
        QVERIFY(m_panel.startHost());
        const WithWakeStandIn standIn(m_builtProgram);
        QVERIFY(standIn.isValid());
        UserProfile profile;
        const FarWeek week = farWeek();
        profile.writeSettings(week.settings);
        std::unique_ptr<ProgramRun> run;
        QVERIFY2(startShown(profile, standIn.program(), run), qPrintable(run ? run->log() : ""));
        const QString skip = kSkip + QStringLiteral(" (%1)").arg(shortMoment(week.upcoming));
        const QString restore =
            QStringLiteral("Przywróć budzenie (%1)").arg(shortMoment(week.upcoming));
        QTRY_COMPARE_WITH_TIMEOUT(standIn.armed(), week.upcoming.addSecs(-kWakeLeadSecs),
                                  kTimeoutMs);
        auto items = planItems();
        QVERIFY(items);
        QCOMPARE(items->second.label(), skip);
        QVERIFY(enabled(items->second));
        QCOMPARE(toolTipLines(), (QStringList{kTitle, nextAlarmLine(week.upcoming)}));

        QVERIFY(m_panel.choose(m_item, items->second.id));
        QTRY_COMPARE_WITH_TIMEOUT(profile.settings().value(kSkippedKey),
                                  storedMoment(week.upcoming), kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(standIn.armed(), week.following.addSecs(-kWakeLeadSecs),
                                  kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(skipLabel(), restore, kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(toolTipLines(),
                                  (QStringList{kTitle, nextAlarmLine(week.following)}), kTimeoutMs);

        // Ended without a word and started again: the skip holds, the following wake time armed.
        run->terminate();
        QTRY_VERIFY_WITH_TIMEOUT(m_panel.items().isEmpty(), kTimeoutMs);
        standIn.forget();
        QVERIFY2(startShown(profile, standIn.program(), run), qPrintable(run->log()));
        QCOMPARE(skipLabel(), restore);
        QCOMPARE(toolTipLines(), (QStringList{kTitle, nextAlarmLine(week.following)}));
        QTRY_COMPARE_WITH_TIMEOUT(standIn.armed(), week.following.addSecs(-kWakeLeadSecs),
                                  kTimeoutMs);
        // Never armed for the skipped ring, not even for a moment while the start restores.
        QCOMPARE(standIn.moments(), QList<QDateTime>{week.following.addSecs(-kWakeLeadSecs)});

        items = planItems();
        QVERIFY(items);
        QVERIFY(m_panel.choose(m_item, items->second.id));
        QTRY_VERIFY_WITH_TIMEOUT(!profile.settings().contains(kSkippedKey), kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(standIn.armed(), week.upcoming.addSecs(-kWakeLeadSecs),
                                  kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(skipLabel(), skip, kTimeoutMs);
        QCOMPARE(toolTipLines(), (QStringList{kTitle, nextAlarmLine(week.upcoming)}));
        run->terminate();
        m_panel.stop();
    }

    // Without a wake time that will ring there is nothing to skip, and the tooltip says why.
    void nothingToSkipWithoutARing_data()
    {
        QTest::addColumn<bool>("daysOn");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("every day off") << false << kBuiltIn << kNothingPlanned;
        QTest::newRow("no kind of sound chosen")
            << true << QString()
            << QStringLiteral("Budzik nie zadzwoni – nie wybrano rodzaju budzenia");
    }
    void nothingToSkipWithoutARing()
    {
        QFETCH(bool, daysOn);
        QFETCH(QString, kind);
        QFETCH(QString, line);
        m_run.reset();
        QVERIFY(m_panel.startWatcher());
        QVERIFY(m_panel.startHost());
        UserProfile profile;
        QMap<QString, QString> settings = farWeek().settings;
        settings.insert(QStringLiteral("rodzaj"), kind);
        for (int day = 1; day <= 7; ++day) {
            settings.insert(QStringLiteral("dzien%1Działa").arg(day),
                            daysOn ? QStringLiteral("-2147483630") : QStringLiteral("255"));
        }
        profile.writeSettings(settings);
        std::unique_ptr<ProgramRun> run;
        QVERIFY2(startShown(profile, QString(), run), qPrintable(run ? run->log() : ""));
        const auto items = planItems();
        QVERIFY(items);
        QCOMPARE(items->second.label(), kSkip);
        QVERIFY(!enabled(items->second));
        QVERIFY(!enabled(items->first));
        QCOMPARE(toolTipLines(), (QStringList{kTitle, line}));
        run->terminate();
        m_panel.stop();
    }

    // X11's classic area started after the program gets the icon too, on a session bus that has
    // no D-Bus panel.
    void theIconComesWithAClassicAreaStartedLater()
    {
        m_panel.stop();
        UserProfile profile;
        auto run = start(profile);
        QVERIFY(run);
        QVERIFY2(m_desktop.waitForMainWindow(*run) != 0, qPrintable(run->log()));
        QVERIFY2(m_display.startNotificationArea(), qPrintable(m_display.errorString()));
        QVERIFY2(m_desktop.dockedIcon(*run) != 0, qPrintable(run->log()));
        run->terminate();
    }
};

// No classic area: only the D-Bus panel could show the icon.
ZEGARNIK_X_DISPLAY_TEST_MAIN(TestDBusTrayE2E, QCoreApplication, .notificationArea = false)

#include "tst_dbus_tray_e2e.moc"
