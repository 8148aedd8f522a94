#include "e2e.h"
#include "support/midifile.h"
#include "support/xdisplaymain.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace e2e;
using testsupport::ProgramRun;
using testsupport::UserProfile;

namespace {

const QRegularExpression kNoServerBox(QStringLiteral("^Brak połączenia z serwerem$"));
const QRegularExpression kOfflineBox(QStringLiteral("^Brak połączenia z internetem$"));

// A name server on 127.0.0.x, port 53, that reads every question and answers none.
class SilentNameServer final
{
public:
    SilentNameServer()
    {
        for (int last = 100; last < 140 && m_socket < 0; ++last) {
            const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(53);
            address.sin_addr.s_addr = htonl(0x7f000000u | unsigned(last));
            if (socket >= 0 &&
                ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                m_socket = socket;
                m_address = QStringLiteral("127.0.0.%1").arg(last);
            } else if (socket >= 0) {
                ::close(socket);
            }
        }
    }
    ~SilentNameServer()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    Q_DISABLE_COPY_MOVE(SilentNameServer)

    QString address() const { return m_address; }

    // The questions read so far.
    int questions()
    {
        char datagram[1500];
        while (m_socket >= 0 && ::recv(m_socket, datagram, sizeof datagram, MSG_DONTWAIT) >= 0)
            ++m_questions;
        return m_questions;
    }

private:
    int m_socket = -1;
    QString m_address;
    int m_questions = 0;
};

// The arguments of unshare that start a program in a mount namespace of its own where
// /etc/resolv.conf is the given file; empty, with the reason, where that cannot be done.
QStringList withResolvConf(const QString& file, QString& reason)
{
    const QString script = QStringLiteral("mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"");
    QFile wanted(file);
    const QByteArray content = wanted.open(QIODevice::ReadOnly) ? wanted.readAll() : QByteArray();
    // In a chroot the root is no mount point and its propagation cannot be set; the chroot's own
    // mounts then tell whether a mount made there could reach the machine's namespace.
    QStringList propagations{QStringLiteral("private")};
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (mounts.open(QIODevice::ReadOnly) && !mounts.readAll().contains(" shared:"))
        propagations << QStringLiteral("unchanged");
    for (const QString& propagation : propagations) {
        const QStringList arguments{QStringLiteral("--mount"),
                                    QStringLiteral("--propagation"),
                                    propagation,
                                    QStringLiteral("--"),
                                    QStringLiteral("sh"),
                                    QStringLiteral("-c"),
                                    script,
                                    file};
        QProcess trial;
        trial.start(QStringLiteral("unshare"),
                    arguments +
                        QStringList{QStringLiteral("cat"), QStringLiteral("/etc/resolv.conf")});
        if (!trial.waitForFinished(10000)) {
            reason = QStringLiteral("unshare --mount did not run: ") + trial.errorString();
            continue;
        }
        const QByteArray seen = trial.readAllStandardOutput();
        if (trial.exitStatus() == QProcess::NormalExit && trial.exitCode() == 0 && seen == content)
            return arguments;
        reason = QStringLiteral("unshare --mount --propagation ") + propagation +
                 QStringLiteral(" failed: ") +
                 QString::fromLocal8Bit(trial.readAllStandardError()).trimmed();
    }
    return {};
}

} // namespace

// The built program as a user meets it: its windows, tray icon, settings file and sound, on a
// private display with a notification area and a private audio server.
class TestProgramE2E final : public QObject
{
    Q_OBJECT

public:
    explicit TestProgramE2E(const QString& display)
        : m_x(display), m_desktop(m_x, QStringLiteral(ZEGARNIK_PROGRAM))
    {
    }

private:
    testsupport::XDesktop m_x;
    Desktop m_desktop;
    testsupport::PulseFixture m_pulse{soundServerUnderTest()};
    QTemporaryDir m_sounds;
    // The first scenarios follow one user from the first start on.
    UserProfile m_user;
    std::unique_ptr<ProgramRun> m_run;
    XWindowId m_window = 0;

    std::unique_ptr<ProgramRun> start(const UserProfile& profile)
    {
        auto run = std::make_unique<ProgramRun>(QStringLiteral(ZEGARNIK_PROGRAM), profile);
        if (!run->start())
            return nullptr;
        return run;
    }

    static std::optional<QTime> timeInTitle(const QString& title)
    {
        const auto match = kMainTitle.match(title);
        if (!match.hasMatch())
            return std::nullopt;
        return QTime(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    }

    // Seconds between a shown time and the clock, across midnight too.
    static int secondsFromNow(const QTime& shown)
    {
        const int difference = std::abs(shown.secsTo(QTime::currentTime()));
        return std::min(difference, 86400 - difference);
    }

    // The titles a window shows over a few seconds.
    QStringList watchTitle(XWindowId window)
    {
        QStringList seen;
        (void)QTest::qWaitFor(
            [&] {
                const QString title = m_x.title(window);
                if (seen.isEmpty() || seen.last() != title)
                    seen.append(title);
                return seen.size() >= 4;
            },
            4500);
        return seen;
    }

    // The seven wake times as the schedule frame shows them: the view box is clicked, which
    // shows the frame, and Tab then walks from it through the seven boxes, each copied as a
    // user copies a text.
    QStringList copyWakeTimes(XWindowId window)
    {
        QStringList times;
        if (!m_x.focus(window) || !m_desktop.clickOnForm(window, kViewBox))
            return times;
        for (int day = 0; day < 7; ++day) {
            m_x.takeClipboard();
            if (!m_x.keys({QStringLiteral("Tab"), QStringLiteral("ctrl+c")}))
                break;
            const auto text = m_x.clipboardText(kTimeoutMs);
            if (!text)
                break;
            times.append(*text);
        }
        return times;
    }

    // Tells a sound by its zero crossings a second: a tone crosses twice per period, the
    // built-in beeps at 2.8 kHz with their harmonics far more often, piano notes far less.
    static bool soundIs(const QString& sound, double rate)
    {
        if (sound == QStringLiteral("beeps"))
            return rate > 4000;
        if (sound == QStringLiteral("notes"))
            return rate > 100 && rate < 4000;
        const double crossings = 2 * sound.section(QLatin1Char(' '), 0, 0).toDouble();
        return std::abs(rate - crossings) < crossings * 0.1;
    }

    QString makeSound(const QString& name, const QStringList& soxEffect)
    {
        const QString file = m_sounds.filePath(name);
        const int status = QProcess::execute(
            QStringLiteral("sox"),
            QStringList{QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                        QStringLiteral("-c"), QStringLiteral("2"), file} +
                soxEffect);
        return status == 0 ? file : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_x.isOpen(), "cannot open the test display");
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        QVERIFY(m_user.isValid());
        QVERIFY(m_sounds.isValid());
        // A notification area is there before the program, as on a desktop after login.
        QVERIFY2(QTest::qWaitFor([&] { return m_x.trayReady(); }, kTimeoutMs), "trayer is not up");
        qInfo("the sound server: %s", qPrintable(m_pulse.serverName()));
    }

    void firstStartOnAnEmptyStore()
    {
        QVERIFY(!QFile::exists(m_user.settingsFile()));
        m_run = start(m_user);
        QVERIFY(m_run);
        m_window = m_desktop.waitForMainWindow(*m_run);
        QVERIFY2(m_window != 0, qPrintable(m_run->log()));

        const auto shown = timeInTitle(m_x.title(m_window));
        QVERIFY(shown);
        QVERIFY2(secondsFromNow(*shown) <= 2, qPrintable(m_x.title(m_window)));

        const QRect place = m_x.geometry(m_window);
        const QSize screen = m_x.screenSize();
        // Whole pixels: a centre half a pixel off either way is centred.
        QVERIFY2(std::abs(2 * place.x() + place.width() - screen.width()) <= 2 &&
                     std::abs(2 * place.y() + place.height() - screen.height()) <= 2,
                 qPrintable(QStringLiteral("window at %1,%2 %3x%4")
                                .arg(place.x())
                                .arg(place.y())
                                .arg(place.width())
                                .arg(place.height())));
        QVERIFY(m_desktop.dockedIcon(*m_run) != 0);

        QMap<QString, QString> firstRun;
        for (int day = 1; day <= 7; ++day) {
            firstRun.insert(QStringLiteral("dzien%1").arg(day), QStringLiteral("gg:mm:ss"));
            firstRun.insert(QStringLiteral("dzien%1Działa").arg(day),
                            QStringLiteral("-2147483630"));
        }
        firstRun.insert(QStringLiteral("rodzaj"), QString());
        firstRun.insert(QStringLiteral("mp3wav"), QString());
        firstRun.insert(QStringLiteral("widok"), QStringLiteral("0"));
        QCOMPARE(m_user.settings(), firstRun);
    }

    void firstStartShowsSevenPlaceholders()
    {
        QVERIFY(m_run && m_run->isRunning());
        QCOMPARE(copyWakeTimes(m_window), QStringList(7, QStringLiteral("gg:mm:ss")));
    }

    void aSecondCopyEndsAtOnce()
    {
        QVERIFY(m_run && m_run->isRunning());
        const QByteArray before = [&] {
            QFile file(m_user.settingsFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        const QDateTime modified = QFileInfo(m_user.settingsFile()).lastModified();

        auto second = start(m_user);
        QVERIFY(second);
        QCOMPARE(second->waitForExit(kTimeoutMs), std::optional<int>(0));
        QCOMPARE(m_x.countTopLevels(kMainTitle), 1);
        QCOMPARE(m_x.dockedIcons().size(), 1);
        QVERIFY(m_run->isRunning());
        QVERIFY(m_x.isViewable(m_window));
        // It ended before it touched the settings.
        QCOMPARE(QFileInfo(m_user.settingsFile()).lastModified(), modified);
        QFile file(m_user.settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void theTitleShowsTheClockAlsoWhileHidden()
    {
        QVERIFY(m_run && m_run->isRunning());
        for (const bool hidden : {false, true}) {
            if (hidden)
                QVERIFY(m_desktop.closeAndWaitHidden(m_window));
            const QStringList titles = watchTitle(m_window);
            QVERIFY2(titles.size() >= 4, qPrintable(titles.join(QStringLiteral(" | "))));
            for (const QString& title : titles) {
                const auto shown = timeInTitle(title);
                QVERIFY2(shown, qPrintable(title));
                QVERIFY2(secondsFromNow(*shown) <= 5, qPrintable(title));
            }
        }
        // Closed to the tray: still running, icon still there.
        QVERIFY(m_run->isRunning());
        QVERIFY(!m_x.isViewable(m_window));
        QCOMPARE(m_x.dockedIcons(m_run->pid()).size(), 1);
    }

    void theTrayIconShowsTheWindowAndOpensTheMenu()
    {
        QVERIFY(m_run && m_run->isRunning());
        const XWindowId icon = m_desktop.dockedIcon(*m_run);
        QVERIFY(icon != 0);
        const QPoint iconCentre = m_x.geometry(icon).center();

        QVERIFY(m_x.click(iconCentre, 1));
        QVERIFY(QTest::qWaitFor([&] { return m_x.isViewable(m_window); }, kTimeoutMs));
        QVERIFY(timeInTitle(m_x.title(m_window)));

        QVERIFY(m_x.click(iconCentre, 3));
        QVERIFY(
            QTest::qWaitFor([&] { return m_x.popupMenus(m_run->pid()).size() == 1; }, kTimeoutMs));
        // The menu has the keyboard; Escape closes it and nothing else happens.
        QVERIFY(m_x.keys({QStringLiteral("Escape")}));
        QVERIFY(
            QTest::qWaitFor([&] { return m_x.popupMenus(m_run->pid()).isEmpty(); }, kTimeoutMs));
        QVERIFY(m_x.isViewable(m_window));
        QVERIFY(m_run->isRunning());
    }

    void aStaleLockDoesNotBlockTheNextStart()
    {
        QVERIFY(m_run && m_run->isRunning());
        m_run->kill();
        QVERIFY2(QFile::exists(m_user.lockFile()), "a killed copy leaves its lock behind");
        m_run = start(m_user);
        QVERIFY(m_run);
        m_window = m_desktop.waitForMainWindow(*m_run);
        QVERIFY2(m_window != 0, qPrintable(m_run->log()));
        QVERIFY(m_desktop.dockedIcon(*m_run) != 0);
        QCOMPARE(m_x.dockedIcons().size(), 1);
    }

    void exitAnsweredNoSavesAndYesEnds()
    {
        QVERIFY(m_run && m_run->isRunning());
        QCOMPARE(m_user.settings().value(QStringLiteral("widok")), QStringLiteral("0"));
        // Shows the schedule: a change the settings hold only after the next save.
        QVERIFY(m_x.focus(m_window));
        QVERIFY(m_desktop.clickOnForm(m_window, kViewBox));

        QVERIFY(m_desktop.clickOnForm(m_window, kExitButton));
        XWindowId question = m_desktop.waitForWindow(*m_run, kExitQuestionTitle);
        QVERIFY2(question != 0, qPrintable(m_run->log()));
        QVERIFY(m_desktop.typeInto(question, {QStringLiteral("n")}));
        QVERIFY(QTest::qWaitFor([&] { return !m_x.isViewable(question); }, kTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(m_user.settings().value(QStringLiteral("widok")),
                                  QStringLiteral("1"), kTimeoutMs);
        QCOMPARE(m_user.settings().size(), 17);
        QVERIFY(m_run->isRunning());
        QVERIFY(m_x.isViewable(m_window));
        QCOMPARE(m_x.dockedIcons(m_run->pid()).size(), 1);

        QVERIFY(m_desktop.clickOnForm(m_window, kExitButton));
        question = m_desktop.waitForWindow(*m_run, kExitQuestionTitle);
        QVERIFY(question != 0);
        // "t" answers only a "&Tak" button: the Polish buttons are there.
        QVERIFY(m_desktop.typeInto(question, {QStringLiteral("t")}));
        QCOMPARE(m_run->waitForExit(kTimeoutMs), std::optional<int>(0));
        QVERIFY(QTest::qWaitFor([&] { return m_x.dockedIcons().isEmpty(); }, kTimeoutMs));
        QCOMPARE(m_x.countTopLevels(kMainTitle), 0);
    }

    // Another live process holds the settings file's lock, as any Qt program sharing the file
    // would, through QLockFile. The saves wait for it; the clock in the title does not, nor does
    // "yes" to the exit question, which ends the program within its bound of the saves.
    void aSettingsLockHeldElsewhereStopsNeitherTheClockNorTheEnd()
    {
        QVERIFY(!m_run || !m_run->isRunning());
        m_run = start(m_user);
        QVERIFY(m_run);
        m_window = m_desktop.waitForMainWindow(*m_run);
        QVERIFY2(m_window != 0, qPrintable(m_run->log()));
        // A save replaces the file, so its time changes even when its bytes do not.
        const auto stored = [&] {
            QFile file(m_user.settingsFile());
            return std::pair(QFileInfo(file).lastModified(),
                             file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        };

        QProcess holder;
        holder.start(QStringLiteral(ZEGARNIK_LOCK_HOLDER),
                     {m_user.settingsFile() + QStringLiteral(".lock")});
        const auto release = qScopeGuard([&] {
            holder.closeWriteChannel();
            if (!holder.waitForFinished(kTimeoutMs))
                holder.kill();
        });
        QVERIFY(holder.waitForStarted(kTimeoutMs));
        QVERIFY(QTest::qWaitFor([&] { return holder.canReadLine(); }, kTimeoutMs));
        QCOMPARE(holder.readLine(), QByteArray("locked\n"));
        const auto before = stored();

        // The view box changed, then saved by "Nie"; the view box's next read of the week waits
        // behind that save.
        QVERIFY(m_x.focus(m_window));
        QVERIFY(m_desktop.clickOnForm(m_window, kViewBox));
        QVERIFY(m_desktop.clickOnForm(m_window, kExitButton));
        XWindowId question = m_desktop.waitForWindow(*m_run, kExitQuestionTitle);
        QVERIFY2(question != 0, qPrintable(m_run->log()));
        QVERIFY(m_desktop.typeInto(question, {QStringLiteral("n")}));
        QVERIFY(QTest::qWaitFor([&] { return !m_x.isViewable(question); }, kTimeoutMs));
        QVERIFY(m_desktop.clickOnForm(m_window, kViewBox));

        // A title each second, none skipped.
        const QStringList titles = watchTitle(m_window);
        const QString seen = titles.join(QStringLiteral(" | "));
        QVERIFY2(titles.size() >= 4, qPrintable(seen));
        std::optional<QTime> previous;
        for (const QString& title : titles) {
            const auto shown = timeInTitle(title);
            QVERIFY2(shown, qPrintable(seen));
            QVERIFY2(secondsFromNow(*shown) <= 5, qPrintable(seen));
            QVERIFY2(!previous || (previous->secsTo(*shown) + 86400) % 86400 == 1,
                     qPrintable(seen));
            previous = shown;
        }
        // The lock did hold the save back.
        QVERIFY(stored() == before);

        QVERIFY(m_desktop.clickOnForm(m_window, kExitButton));
        question = m_desktop.waitForWindow(*m_run, kExitQuestionTitle);
        QVERIFY2(question != 0, qPrintable(m_run->log()));
        QElapsedTimer sinceYes;
        sinceYes.start();
        QVERIFY(m_desktop.typeInto(question, {QStringLiteral("t")}));
        QCOMPARE(m_run->waitForExit(kTimeoutMs), std::optional<int>(0));
        qInfo("ended %lld ms after yes", sinceYes.elapsed());
        QVERIFY2(sinceYes.elapsed() <= 4000, qPrintable(QString::number(sinceYes.elapsed())));
        QVERIFY(stored() == before);
        QVERIFY(QTest::qWaitFor([&] { return m_x.dockedIcons().isEmpty(); }, kTimeoutMs));
    }

    // A wake time set in the editor, the way a user sets it, is saved and rings.
    void aDaySetInTheEditorRings()
    {
        std::unique_ptr<UserProfile> profile;
        std::unique_ptr<ProgramRun> run;
        QDateTime wake;
        // The editor takes a few more steps than a start: a longer lead, longer still when the
        // machine is too slow for it.
        for (const int lead : {10, 20}) {
            if (run)
                run->terminate();
            profile = std::make_unique<UserProfile>();
            QVERIFY(profile->isValid());
            QMap<QString, QString> week =
                everyDayAt(QTime(0, 0), QStringLiteral("Dźwięk zegarnika"), QString());
            for (int day = 1; day <= 7; ++day)
                week.insert(QStringLiteral("dzien%1").arg(day), QStringLiteral("gg:mm:ss"));
            profile->writeSettings(week);
            run = start(*profile);
            QVERIFY(run);
            const XWindowId window = m_desktop.waitForMainWindow(*run);
            QVERIFY2(window != 0, qPrintable(run->log()));

            const QDateTime now = QDateTime::currentDateTime();
            wake = now.addMSecs(-now.time().msec()).addSecs(lead);
            const int day = wake.date().dayOfWeek();
            QVERIFY(m_x.focus(window));
            QVERIFY(m_desktop.clickOnForm(window, dayBox(day - 1).center()));
            const XWindowId editor = m_desktop.waitForWindow(*run, kEditorTitle);
            QVERIFY2(editor != 0, "the editor did not open");
            QStringList keys;
            for (const QString& field :
                 wake.time().toString(QStringLiteral("HH mm ss")).split(QLatin1Char(' '))) {
                if (!keys.isEmpty())
                    keys << QStringLiteral("Tab");
                keys << field.left(1) << field.mid(1);
            }
            QVERIFY(m_desktop.typeInto(editor, keys));
            QVERIFY(m_desktop.clickOnForm(editor, kEditorOk));
            QVERIFY(QTest::qWaitFor([&] { return !m_x.isViewable(editor); }, kTimeoutMs));
            QTRY_COMPARE_WITH_TIMEOUT(profile->settings().value(QStringLiteral("dzien%1").arg(day)),
                                      wake.time().toString(QStringLiteral("HH:mm:ss")), kTimeoutMs);
            QVERIFY(m_desktop.closeAndWaitHidden(window));
            if (QDateTime::currentDateTime() < wake.addMSecs(-300))
                break;
            wake = {};
        }
        QVERIFY2(wake.isValid(), "the machine was too slow to set a day in time");
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        const auto late = m_desktop.hearRing(m_pulse, wake);
        QVERIFY2(late, qPrintable(QStringLiteral("silent; the program said: ") + run->log()));
        QVERIFY2(*late >= -100, qPrintable(QStringLiteral("rang %1 ms early").arg(-*late)));
        run->terminate();
    }

    // The sound chosen as a user chooses it: the kind list, the file dialog, the preview.
    void aFileChosenInTheDialogPlaysAsPreview()
    {
        const QString chosen =
            makeSound(QStringLiteral("wybrany.wav"),
                      {QStringLiteral("synth"), QStringLiteral("20"), QStringLiteral("sine"),
                       QStringLiteral("660"), QStringLiteral("vol"), QStringLiteral("0.5")});
        QVERIFY(!chosen.isEmpty());
        UserProfile profile;
        QVERIFY(profile.isValid());
        auto run = start(profile);
        QVERIFY(run);
        const XWindowId window = m_desktop.waitForMainWindow(*run);
        QVERIFY2(window != 0, qPrintable(run->log()));

        // From "UCISZ", which has the focus at start, on to the kind list; Down picks its first
        // entry, "Plik MP3/WAV/MID", which opens the dialog.
        QVERIFY(m_desktop.typeInto(
            window, {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Down")}));
        const XWindowId dialog = m_desktop.waitForWindow(*run, kFileDialogTitle);
        QVERIFY2(dialog != 0, "no file dialog");
        QVERIFY(m_x.focus(dialog));
        QVERIFY(m_x.typeText(chosen));
        QVERIFY(m_x.keys({QStringLiteral("Return")}));
        QVERIFY(QTest::qWaitFor([&] { return !m_x.isViewable(dialog); }, kTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(profile.settings().value(QStringLiteral("mp3wav")), chosen,
                                  kTimeoutMs);
        QCOMPARE(profile.settings().value(QStringLiteral("rodzaj")),
                 QStringLiteral("Plik MP3/WAV/MID"));

        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        m_pulse.clear();
        QVERIFY(m_desktop.clickOnForm(window, kPreviewButton));
        QVERIFY2(m_pulse.waitForSound(kHeardDbfs, kTimeoutMs), "the preview stayed silent");
        QTest::qWait(500);
        const double rate =
            zeroCrossingsPerSecond(testsupport::loudPart(m_pulse.capturedPcm(), kHeardDbfs));
        QVERIFY2(soundIs(QStringLiteral("660 Hz"), rate), qPrintable(QString::number(rate)));
        qInfo("the preview: %.0f zero crossings a second, %.1f dBFS RMS", rate,
              testsupport::measureLevel(testsupport::loudPart(m_pulse.capturedPcm(), kHeardDbfs))
                  .rmsDbfs);
        QVERIFY(m_desktop.clickOnForm(window, kSilenceButton));
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 300, kTimeoutMs), "UCISZ did not stop it");
        run->terminate();
    }

    // ">" on a chosen file that cannot be played: the error box, then, once Enter has closed
    // it, the built-in beeps.
    void aPreviewThatCannotPlayItsFileSaysSo()
    {
        const QString broken = m_sounds.filePath(QStringLiteral("zepsuty.wav"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Bytes no decoder makes sense of.
        QByteArray bytes(30000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + 13) % 251);
        file.write(bytes);
        file.close();
        UserProfile profile;
        QVERIFY(profile.isValid());
        // No wake time set, as the first start leaves the week.
        QMap<QString, QString> settings{
            {QStringLiteral("rodzaj"), QStringLiteral("Plik MP3/WAV/MID")},
            {QStringLiteral("mp3wav"), broken}};
        for (int day = 1; day <= 7; ++day)
            settings.insert(QStringLiteral("dzien%1").arg(day), QStringLiteral("gg:mm:ss"));
        profile.writeSettings(settings);
        auto run = start(profile);
        QVERIFY(run);
        const XWindowId window = m_desktop.waitForMainWindow(*run);
        QVERIFY2(window != 0, qPrintable(run->log()));

        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        m_pulse.clear();
        QVERIFY(m_desktop.clickOnForm(window, kPreviewButton));
        const XWindowId box = m_desktop.waitForWindow(*run, kErrorTitle);
        QVERIFY2(box != 0, "no box about the file");
        QVERIFY2(!m_pulse.waitForSound(kHeardDbfs, 1000), "a sound began under the box");
        QVERIFY(m_desktop.typeInto(box, {QStringLiteral("Return")}));
        QVERIFY(QTest::qWaitFor([&] { return !m_x.isViewable(box); }, kTimeoutMs));
        QVERIFY2(m_pulse.waitForSound(kHeardDbfs, kTimeoutMs), "the built-in sound stayed silent");
        QTest::qWait(500);
        const double rate =
            zeroCrossingsPerSecond(testsupport::loudPart(m_pulse.capturedPcm(), kHeardDbfs));
        QVERIFY2(soundIs(QStringLiteral("beeps"), rate), qPrintable(QString::number(rate)));
        QVERIFY(m_desktop.clickOnForm(window, kSilenceButton));
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 300, kTimeoutMs), "UCISZ did not stop it");
        run->terminate();
    }

    // A kind picked by keys while the alarm rings silences it first, as "UCISZ" does: its save
    // shows in the file, where the kind change alone would save nothing.
    void aKindPickedDuringARingSilencesItFirst()
    {
        const QString fileKind = QStringLiteral("Plik MP3/WAV/MID");
        const QString file =
            makeSound(QStringLiteral("dzwonek.wav"),
                      {QStringLiteral("synth"), QStringLiteral("30"), QStringLiteral("sine"),
                       QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5")});
        QVERIFY(!file.isEmpty());
        UserProfile profile;
        QVERIFY(profile.isValid());
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        m_pulse.clear();
        std::unique_ptr<ProgramRun> run;
        XWindowId window = 0;
        QDateTime wake;
        // A machine too slow for the lead gets a longer one.
        for (const int lead : {4, 8, 16}) {
            const QDateTime now = QDateTime::currentDateTime();
            wake = now.addMSecs(-now.time().msec()).addSecs(lead);
            profile.writeSettings(everyDayAt(wake.time(), fileKind, file));
            run = start(profile);
            QVERIFY(run);
            window = m_desktop.waitForMainWindow(*run);
            QVERIFY2(window != 0, qPrintable(run->log()));
            if (QDateTime::currentDateTime() < wake.addMSecs(-300))
                break;
            run->kill();
            wake = QDateTime();
        }
        QVERIFY(wake.isValid());
        const qint64 untilWake = QDateTime::currentDateTime().msecsTo(wake);
        QVERIFY2(m_pulse.waitForSound(kHeardDbfs, int(untilWake) + kTimeoutMs), "it did not ring");
        QCOMPARE(profile.settings().value(QStringLiteral("rodzaj")), fileKind);
        // From "UCISZ", which the ring gave the focus, on to the kind list; Down picks
        // "Dźwięk zegarnika".
        QVERIFY(m_desktop.typeInto(
            window, {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Down")}));
        QTRY_COMPARE_WITH_TIMEOUT(profile.settings().value(QStringLiteral("rodzaj")),
                                  QStringLiteral("Dźwięk zegarnika"), kTimeoutMs);
        QCOMPARE(profile.settings().value(QStringLiteral("mp3wav")), file);
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 300, kTimeoutMs), "the ring went on");
        run->terminate();
    }

    // No kind of sound chosen, as after the first start: the wake time passes in silence.
    void withoutAKindNothingRings()
    {
        UserProfile profile;
        QVERIFY(profile.isValid());
        std::unique_ptr<ProgramRun> run;
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        const QDateTime wake = m_desktop.startRingingSoon(profile, QString(), QString(), run);
        QVERIFY2(wake.isValid(), qPrintable(run ? run->log() : QString()));
        m_pulse.clear();
        const qint64 untilWake = QDateTime::currentDateTime().msecsTo(wake);
        QVERIFY2(!m_pulse.waitForSound(kHeardDbfs, int(untilWake) + 2000), "it rang");
        QVERIFY(m_x.topLevels(run->pid(), kErrorTitle).isEmpty());
        QVERIFY(run->isRunning());
        run->terminate();
    }

    void theAlarmRingsWhileHidden_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("deleted");
        // What is heard: the built-in "beeps", the test's "440 Hz" or "660 Hz" tone, or "notes".
        QTest::addColumn<QString>("sound");
        // How long the sound is loud when nobody stops it.
        QTest::addColumn<int>("lengthMs");
        const QString fileKind = QStringLiteral("Plik MP3/WAV/MID");
        const QString builtIn = QStringLiteral("Dźwięk zegarnika");
        // The built-in sound's last beep ends 4.45 s after its start.
        QTest::newRow("built-in sound") << builtIn << QString() << false << "beeps" << 4450;
        QTest::newRow("chosen MP3")
            << fileKind << QStringLiteral("ton 440 Hz.mp3") << false << "440 Hz" << 20000;
        QTest::newRow("chosen WAV")
            << fileKind << QStringLiteral("ton 660 Hz.wav") << false << "660 Hz" << 20000;
        QTest::newRow("chosen MID")
            << fileKind << QStringLiteral("melodia.mid") << false << "notes" << 12000;
        QTest::newRow("chosen file deleted")
            << fileKind << QStringLiteral("usunięty.mp3") << true << "beeps" << 4450;
    }
    void theAlarmRingsWhileHidden()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(bool, deleted);
        QFETCH(QString, sound);
        QFETCH(int, lengthMs);
        if (!file.isEmpty()) {
            const QString path = m_sounds.filePath(file);
            if (file.endsWith(QStringLiteral(".mid"))) {
                QFile midi(path);
                QVERIFY(midi.open(QIODevice::WriteOnly));
                midi.write(makeMidiMelody(lengthMs / 250));
            } else {
                const int hertz = file.contains(QStringLiteral("440")) ? 440 : 660;
                QCOMPARE(makeSound(file, {QStringLiteral("synth"), QString::number(lengthMs / 1000),
                                          QStringLiteral("sine"), QString::number(hertz),
                                          QStringLiteral("vol"), QStringLiteral("0.5")}),
                         path);
            }
            // Chosen once, gone since.
            if (deleted)
                QVERIFY(QFile::remove(path));
            file = path;
        }

        std::unique_ptr<UserProfile> profile;
        std::unique_ptr<ProgramRun> run;
        qint64 late = 0;
        QDateTime wake;
        // A busy machine may hold a ring back; a program that rings late does so every time.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (run)
                run->terminate();
            profile = std::make_unique<UserProfile>();
            QVERIFY(profile->isValid());
            QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
            wake = m_desktop.startRingingSoon(*profile, kind, file, run);
            QVERIFY2(wake.isValid(), qPrintable(run ? run->log() : QString()));

            const auto heard = m_desktop.hearRing(m_pulse, wake);
            QVERIFY2(heard, qPrintable(QStringLiteral("silent; the program said: ") + run->log()));
            late = *heard;
            QVERIFY2(late >= -100, qPrintable(QStringLiteral("rang %1 ms early").arg(-late)));
            if (late < 1000)
                break;
        }
        QVERIFY2(late < 1000, qPrintable(QStringLiteral("heard %1 ms late").arg(late)));

        // The first beeps or notes tell which sound it is.
        QTest::qWait(700);
        const double rate =
            zeroCrossingsPerSecond(testsupport::loudPart(m_pulse.capturedPcm(), kHeardDbfs));
        QVERIFY2(soundIs(sound, rate),
                 qPrintable(QStringLiteral("%1 zero crossings a second").arg(rate)));

        if (deleted) {
            const XWindowId message = m_desktop.waitForWindow(*run, kErrorTitle);
            QVERIFY2(message != 0, "no message about the missing file");
            QVERIFY(m_desktop.typeInto(message, {QStringLiteral("Return")}));
            QVERIFY(QTest::qWaitFor([&] { return !m_x.isViewable(message); }, kTimeoutMs));
        }

        // Back from the tray, Enter presses "UCISZ". Not within the wake second: showing the
        // window then checks that second once more and rings again, as it is meant to.
        QVERIFY(QTest::qWaitFor([&] { return QDateTime::currentDateTime() >= wake.addSecs(1); },
                                kTimeoutMs));
        const XWindowId icon = m_desktop.dockedIcon(*run);
        QVERIFY(icon != 0);
        QVERIFY(m_x.click(m_x.geometry(icon).center(), 1));
        const XWindowId form = m_desktop.waitForMainWindow(*run);
        QVERIFY2(form != 0,
                 qPrintable(QStringLiteral("no main window; the program said: ") + run->log()));
        QVERIFY(m_desktop.typeInto(form, {QStringLiteral("Return")}));
        // Longer than the pauses between the beeps.
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs), "UCISZ did not silence it");
        const auto span = testsupport::findSound(m_pulse.capturedPcm(), kHeardDbfs);
        QVERIFY(span);
        // Silenced, not run out: the sound's end never played.
        QVERIFY2(
            span->lengthMs() < lengthMs - 400,
            qPrintable(QStringLiteral("played %1 ms of %2").arg(span->lengthMs()).arg(lengthMs)));
        QVERIFY(run->isRunning());
        run->terminate();
    }

    // "Drzemka", right under "UCISZ" in the icon's menu, clicked during a ring: the sound stops
    // and the same sound is planned ten minutes on, in the settings file.
    void theTrayMenuSnoozesARing()
    {
        const QString fileKind = QStringLiteral("Plik MP3/WAV/MID");
        const QString file =
            makeSound(QStringLiteral("drzemka.wav"),
                      {QStringLiteral("synth"), QStringLiteral("20"), QStringLiteral("sine"),
                       QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5")});
        QVERIFY(!file.isEmpty());
        UserProfile profile;
        QVERIFY(profile.isValid());
        std::unique_ptr<ProgramRun> run;
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        const QDateTime wake = m_desktop.startRingingSoon(profile, fileKind, file, run);
        QVERIFY2(wake.isValid(), qPrintable(run ? run->log() : QString()));
        QVERIFY2(m_desktop.hearRing(m_pulse, wake), qPrintable(run->log()));
        QVERIFY(!profile.settings().contains(QStringLiteral("drzemka")));

        const XWindowId icon = m_desktop.dockedIcon(*run);
        QVERIFY(icon != 0);
        QVERIFY(m_x.click(m_x.geometry(icon).center(), 3));
        XWindowId menu = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto menus = m_x.popupMenus(run->pid());
                menu = menus.size() == 1 ? menus.first() : 0;
                return menu != 0;
            },
            kTimeoutMs));
        const QDateTime pressed = QDateTime::currentDateTime();
        QVERIFY(m_desktop.clickMenuEntry(menu, 1));
        QVERIFY(QTest::qWaitFor([&] { return m_x.popupMenus(run->pid()).isEmpty(); }, kTimeoutMs));
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs), "Drzemka did not stop it");
        const auto span = testsupport::findSound(m_pulse.capturedPcm(), kHeardDbfs);
        QVERIFY(span);
        QVERIFY2(span->lengthMs() < 15000, qPrintable(QString::number(span->lengthMs())));

        QString stored;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(stored = profile.settings().value(QStringLiteral("drzemka"))).isEmpty(), kTimeoutMs);
        const QDateTime until =
            QDateTime::fromString(stored, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        QVERIFY2(until >= pressed.addSecs(10 * 60 - 1) &&
                     until <= QDateTime::currentDateTime().addSecs(10 * 60),
                 qPrintable(stored));
        QCOMPARE(profile.settings().value(QStringLiteral("drzemkaplik")), file);
        QVERIFY(run->isRunning());
        run->terminate();
    }

    // "Nowa wersja?" while the name server never answers (glibc asks it twice, 10 s each): the
    // lookup outlasts the check's 15 s, yet the clock in the title goes on second by second, and
    // the check ends at its limit with the box of no answer.
    void anUpdateCheckWithASilentNameServerKeepsTheClock()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: the program's resolv.conf is its own in a mount namespace");
        SilentNameServer nameServer;
        QVERIFY2(!nameServer.address().isEmpty(), "no free port 53 on 127.0.0.100-139");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString resolvConf = folder.filePath(QStringLiteral("resolv.conf"));
        {
            QFile file(resolvConf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("nameserver " + nameServer.address().toLatin1() +
                       "\noptions timeout:10 attempts:2\n");
        }
        QString reason;
        const QStringList launcher = withResolvConf(resolvConf, reason);
        if (launcher.isEmpty())
            QSKIP(qPrintable(reason));

        UserProfile profile;
        QVERIFY(profile.isValid());
        ProgramRun run(QStringLiteral(ZEGARNIK_PROGRAM), profile);
        run.startThrough(QStringLiteral("unshare"), launcher);
        // The lookup of the server's own name, not of a proxy's.
        for (const char* name : {"no_proxy", "NO_PROXY"})
            run.setEnvironmentVariable(QString::fromLatin1(name), QStringLiteral("*"));
        QVERIFY(run.start());
        const XWindowId window = m_desktop.waitForMainWindow(run);
        QVERIFY2(window != 0, qPrintable(run.log()));
        const XWindowId icon = m_desktop.dockedIcon(run);
        QVERIFY(icon != 0);
        QVERIFY(m_x.click(m_x.geometry(icon).center(), 3));
        QVERIFY(QTest::qWaitFor([&] { return m_x.popupMenus(run.pid()).size() == 1; }, kTimeoutMs));
        // "Nowa wersja?", the seventh item.
        QStringList keys(7, QStringLiteral("Down"));
        keys << QStringLiteral("Return");
        QVERIFY(m_x.keys(keys));
        QElapsedTimer sinceChosen;
        sinceChosen.start();

        // Each new title with the moment it was seen, until a box comes.
        QList<std::pair<qint64, QTime>> ticks;
        XWindowId box = 0;
        bool offline = false;
        QString odd;
        (void)QTest::qWaitFor(
            [&] {
                nameServer.questions();
                const auto shown = timeInTitle(m_x.title(window));
                if (!shown)
                    odd = m_x.title(window);
                else if (ticks.isEmpty() || ticks.last().second != *shown)
                    ticks.append({sinceChosen.elapsed(), *shown});
                const auto boxes = m_x.topLevels(run.pid(), kNoServerBox);
                box = boxes.isEmpty() ? 0 : boxes.first();
                offline = !m_x.topLevels(run.pid(), kOfflineBox).isEmpty();
                return box != 0 || offline;
            },
            30000);
        const qint64 boxAfter = sinceChosen.elapsed();
        if (offline)
            QSKIP("no network interface is up here: the check ends before any lookup");
        QVERIFY2(odd.isEmpty(), qPrintable(odd));
        QVERIFY2(nameServer.questions() > 0,
                 "the lookup never reached the test's name server (nscd, nss-resolve?)");
        QString seen;
        for (const auto& [at, shown] : ticks)
            seen += QStringLiteral("%1 ms %2, ").arg(at).arg(shown.toString(u"HH:mm:ss"));
        seen += QStringLiteral("box at %1 ms").arg(boxAfter);
        qInfo("%d questions to the name server; %s", nameServer.questions(), qPrintable(seen));
        QVERIFY2(box != 0, qPrintable(seen));
        QVERIFY2(boxAfter >= 14000 && boxAfter <= 18000, qPrintable(seen));
        // A tick each second, none skipped, and none late by more than a busy machine's slack.
        QVERIFY2(ticks.size() >= 14, qPrintable(seen));
        for (qsizetype i = 1; i < ticks.size(); ++i) {
            QVERIFY2((ticks.at(i - 1).second.secsTo(ticks.at(i).second) + 86400) % 86400 == 1,
                     qPrintable(seen));
            QVERIFY2(ticks.at(i).first - ticks.at(i - 1).first <= 1600, qPrintable(seen));
        }
        QVERIFY2(boxAfter - ticks.last().first <= 1600, qPrintable(seen));

        QVERIFY(m_desktop.typeInto(box, {QStringLiteral("Return")}));
        QVERIFY(QTest::qWaitFor([&] { return !m_x.isViewable(box); }, kTimeoutMs));
        QVERIFY(run.isRunning());
        run.terminate();
    }

    // The picture in the README: a restored week with the weekend switched off.
    void theRestoredWeekAsShown()
    {
        UserProfile profile;
        QVERIFY(profile.isValid());
        QMap<QString, QString> week =
            everyDayAt(QTime(6, 30), QStringLiteral("Dźwięk zegarnika"), QString());
        week.insert(QStringLiteral("dzien6"), QStringLiteral("08:15:00"));
        week.insert(QStringLiteral("dzien7"), QStringLiteral("09:00:00"));
        week.insert(QStringLiteral("dzien6Działa"), QStringLiteral("255"));
        week.insert(QStringLiteral("dzien7Działa"), QStringLiteral("255"));
        week.insert(QStringLiteral("widok"), QStringLiteral("0"));
        profile.writeSettings(week);
        auto run = start(profile);
        QVERIFY(run);
        const XWindowId window = m_desktop.waitForMainWindow(*run);
        QVERIFY2(window != 0, qPrintable(run->log()));

        // A double click on a day's name switches the day on, another switches it off again;
        // each is saved at once.
        const QString saturday = QStringLiteral("dzien6Działa");
        for (const QString& state : {QStringLiteral("-2147483630"), QStringLiteral("255")}) {
            QVERIFY(m_x.focus(window));
            if (state == QStringLiteral("-2147483630"))
                QVERIFY(m_desktop.clickOnForm(window, kViewBox));
            const QRect label = dayLabel(5);
            QVERIFY(m_x.click(m_x.geometry(window).topLeft() + label.topLeft() +
                                  QPoint(10, label.height() / 2),
                              1, 2));
            QTRY_COMPARE_WITH_TIMEOUT(profile.settings().value(saturday), state, kTimeoutMs);
        }
        // Hidden again: the copying below shows the schedule itself.
        QVERIFY(m_desktop.clickOnForm(window, kViewBox));

        QStringList expected(5, QStringLiteral("06:30:00"));
        expected << QStringLiteral("08:15:00") << QStringLiteral("09:00:00");
        QCOMPARE(copyWakeTimes(window), expected);
        // On past the last box, so no text is shown selected.
        QVERIFY(m_x.keys({QStringLiteral("Tab")}));

        QImage picture;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage previous = picture;
                QTest::qWait(200);
                picture = m_x.grab(window);
                return !picture.isNull() && picture == previous;
            },
            kTimeoutMs));
        // A day switched off shows its name in red, a day that is on does not.
        const auto redPixels = [&](const QRect& area) {
            int red = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    red += c.red() > 160 && c.green() < 90 && c.blue() < 90;
                }
            }
            return red;
        };
        for (int day = 0; day < 7; ++day) {
            const int red = redPixels(dayLabel(day));
            QVERIFY2((red > 5) == (day >= 5),
                     qPrintable(QStringLiteral("day %1: %2 red pixels").arg(day).arg(red)));
        }
        const QString shot = QStringLiteral(ZEGARNIK_SCREENSHOT);
        QVERIFY(QDir().mkpath(QFileInfo(shot).path()));
        QVERIFY(picture.save(shot));
        run->terminate();
    }
};

ZEGARNIK_X_DISPLAY_TEST_MAIN(TestProgramE2E, QCoreApplication)

#include "tst_program_e2e.moc"
