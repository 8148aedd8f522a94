#include "alarm/updatecheck.h"
#include "core/appversion.h"
#include "core/webaddresses.h"
#include "fakes/fakeboxes.h"
#include "fakes/services.h"
#include "platform/net/curlpagefetcher.h"
#include "platform/net/qtconnectivity.h"
#include "support/httpresponder.h"
#include "support/sessionbus.h"
#include "ui/form1.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QSslKey>
#include <QSslServer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <malloc.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

using namespace std::chrono_literals;
using Response = HttpResponder::Response;
Q_DECLARE_METATYPE(Response)

namespace {

const QString kServerBox = QStringLiteral("Brak połączenia z serwerem");
const QString kLatestBox = QStringLiteral("Masz najnowszą wersję programu");
const QByteArray kVersionPath = "/prg/zegarnik/ver.txt";

// The certificate authority the fetchers made from now on trust; empty: the system's.
QString trustedAuthority;

Response plain(const QByteArray& body, int status = 200)
{
    Response r;
    r.status = status;
    r.body = body;
    return r;
}

Response redirect(const QByteArray& location)
{
    Response r;
    r.status = 302;
    r.location = location;
    r.body = "moved";
    return r;
}

// The real page fetcher against a server of the test's own, everything else faked.
struct Rig
{
    explicit Rig(std::chrono::milliseconds timeLimit = 20s, QTcpServer* server = nullptr)
        : responder(server), fetcher(timeLimit, trustedAuthority)
    {
        if (!responder.listen())
            qFatal("cannot listen on 127.0.0.1");
        web = std::make_unique<core::WebAddresses>(
            responder.base(), QStringLiteral("https://www.korvinex-home.test"));
        services = fakes.services();
        services.pages = &fetcher;
        services.web = web.get();
    }

    // Starts a check and gives its finished spy.
    std::unique_ptr<QSignalSpy> start(QObject* owner = nullptr)
    {
        auto* check = new UpdateCheck(services, boxes, owner);
        auto spy = std::make_unique<QSignalSpy>(check, &UpdateCheck::finished);
        check->start();
        return spy;
    }

    // Runs one check to its end; false if it did not end in time.
    bool run()
    {
        auto finished = start();
        return finished->count() == 1 || finished->wait(30000);
    }

    QString lastTitle() const
    {
        return fakes.messages.shown.isEmpty() ? QString() : fakes.messages.shown.last().title;
    }

    FakeServices fakes;
    FakeBoxes boxes{fakes.messages};
    HttpResponder responder;
    CurlPageFetcher fetcher;
    std::unique_ptr<core::WebAddresses> web;
    Services services;
};

// A server whose certificate is the one of the test data with the given name.
QSslServer* tlsServer(const QString& name = QStringLiteral("localhost"))
{
    QFile certificate(QStringLiteral(ZEGARNIK_TEST_DATA "/") + name + QStringLiteral("-cert.pem"));
    QFile key(QStringLiteral(ZEGARNIK_TEST_DATA "/") + name + QStringLiteral("-key.pem"));
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        qFatal("test certificate missing");
    QSslConfiguration configuration;
    configuration.setLocalCertificate(QSslCertificate(certificate.readAll()));
    configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto* server = new QSslServer;
    server->setSslConfiguration(configuration);
    return server;
}

// A NetworkManager on the system bus that takes every call and never answers, as one stuck
// would: Qt's backend then waits in its first call for D-Bus's 25 s. Once told to speak up, it
// refuses what it held and all that comes later.
class SilentNetworkManager final : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        ++calls;
        QMutexLocker lock(&m_mutex);
        if (m_speaking)
            connection.send(refusal(message));
        else
            m_held.append(message);
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    void speakUp(const QDBusConnection& connection)
    {
        QMutexLocker lock(&m_mutex);
        m_speaking = true;
        for (const QDBusMessage& message : std::exchange(m_held, {}))
            connection.send(refusal(message));
    }

    std::atomic<int> calls{0};

private:
    static QDBusMessage refusal(const QDBusMessage& message)
    {
        return message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("silent"));
    }

    QMutex m_mutex;
    QList<QDBusMessage> m_held;
    bool m_speaking = false;
};

// A private system bus with the silent NetworkManager on it, from the first test that needs it
// to the end of the tests: Qt reads the bus's address once, and loads the network information
// once per process.
struct SilentSystemBus
{
    static constexpr char kConnection[] = "silent-network-manager";

    SilentSystemBus() : bus(testsupport::PrivateSessionBus::Kind::System)
    {
        if (!bus.isRunning())
            return;
        qputenv(bus.addressVariable(), bus.address().toUtf8());
        QDBusConnection connection = bus.connect(QLatin1String(kConnection));
        running = connection.registerVirtualObject(
                      QStringLiteral("/org/freedesktop/NetworkManager"), &manager) &&
                  connection.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
    }
    ~SilentSystemBus() { QDBusConnection::disconnectFromBus(QLatin1String(kConnection)); }

    // Lets the questions still held go on, and waits until the asking thread is past loading
    // the network information: Qt's backend aborts in libdbus when its bus goes away while it
    // loads. True once a question is answered before its bound, by that thread.
    bool settle()
    {
        manager.speakUp(QDBusConnection(QLatin1String(kConnection)));
        for (int attempt = 0; attempt < 10; ++attempt) {
            QtConnectivity connectivity;
            QSignalSpy answered(&connectivity, &platform::Connectivity::answered);
            QElapsedTimer since;
            since.start();
            connectivity.askConnected();
            if (answered.wait(5000) && since.elapsed() < 1500)
                return true;
        }
        return false;
    }

    SilentNetworkManager manager;
    testsupport::PrivateSessionBus bus;
    bool running = false;
};

std::unique_ptr<SilentSystemBus> silentSystemBus;

SilentNetworkManager* silentNetworkManager()
{
    if (!silentSystemBus)
        silentSystemBus = std::make_unique<SilentSystemBus>();
    return silentSystemBus->running ? &silentSystemBus->manager : nullptr;
}

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The child the end test starts: the program's network services, one question with the silent
// NetworkManager and one page whose reading never ends; "end" on its input ends it as the
// program ends, by returning from its event loop.
int endChild(const QUrl& address)
{
    int argc = 1;
    char name[] = "zegarnik-end";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QtConnectivity connectivity;
    CurlPageFetcher pages(20s, QString(), nullptr, [](const QByteArray&, const QByteArray&) {
        say("reading");
        while (true)
            ::pause();
        return QString();
    });
    connectivity.askConnected();
    pages.FetchPageText(address);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    return QApplication::exec();
}

} // namespace

// The whole update check with the real fetcher over HTTP on 127.0.0.1.
class TestUpdateCheckReal final : public QObject
{
    Q_OBJECT

public:
    // The test program started again as the end test's child.
    static void initMain()
    {
        const QByteArray address = qgetenv("ZEGARNIK_END_CHILD");
        if (!address.isEmpty())
            std::exit(endChild(QUrl::fromEncoded(address)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Servers on 127.0.0.1 only, whatever proxy the machine running the tests has.
        clearProxies();
    }
    void cleanupTestCase()
    {
        if (silentSystemBus && silentSystemBus->running)
            QVERIFY(silentSystemBus->settle());
        silentSystemBus.reset();
    }
    void cleanup()
    {
        trustedAuthority.clear();
        clearProxies();
    }

    void versionFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        // The box: 2 server fault, 3 up to date, 4 the offer of version `offered`.
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("offered");
        const QByteArray text = "text/plain";
        QTest::newRow("same") << 200 << text << QByteArray(ZEGARNIK_VERSION) << 3 << QString();
        QTest::newRow("same, spaces")
            << 200 << text << QByteArray(" " ZEGARNIK_VERSION " ") << 3 << QString();
        QTest::newRow("same, line break")
            << 200 << text << QByteArray(ZEGARNIK_VERSION "\n") << 3 << QString();
        QTest::newRow("same, CR LF and tab")
            << 200 << text << QByteArray("\t" ZEGARNIK_VERSION "\r\n") << 3 << QString();
        QTest::newRow("newer") << 200 << text << QByteArray("1.05") << 4 << "1.05";
        QTest::newRow("newer, two digits") << 200 << text << QByteArray("1.10") << 4 << "1.10";
        QTest::newRow("newer, byte order mark") << 200 << text
                                                << QByteArray("\xEF\xBB\xBF"
                                                              "1.05\r\n")
                                                << 4 << "1.05";
        QTest::newRow("older") << 200 << text << QByteArray("1.03") << 3 << QString();
        QTest::newRow("empty") << 200 << text << QByteArray() << 2 << QString();
        QTest::newRow("spaces only") << 200 << text << QByteArray("   \n ") << 2 << QString();
        QTest::newRow("not a number") << 200 << text << QByteArray("najnowsza") << 2 << QString();
        QTest::newRow("html with the version")
            << 200 << QByteArray("text/html; charset=utf-8")
            << QByteArray("<!DOCTYPE html><html><head><title>Wersja</title></head>"
                          "<body><p>\n  1.05\n</p></body></html>")
            << 4 << "1.05";
        // A captive portal or a parked domain answers every address with a page of its own.
        QTest::newRow("html login page")
            << 200 << QByteArray("text/html")
            << QByteArray("<html><body><h1>Zaloguj si\xC4\x99 do sieci</h1></body></html>") << 2
            << QString();
        // An error status counts, whatever the body says.
        QTest::newRow("404") << 404 << text << QByteArray("1.05") << 2 << QString();
        QTest::newRow("500") << 500 << text << QByteArray("1.05") << 2 << QString();
        QTest::newRow("invalid UTF-8 after the version")
            << 200 << text << QByteArray("1.05\xFF\xFE") << 2 << QString();
        QTest::newRow("invalid UTF-8 only")
            << 200 << text << QByteArray("\xC3\x28\xA0\xA1\xF8") << 2 << QString();
        // Decoded leniently, this would be the dot of 1.05.
        QTest::newRow("overlong dot") << 200 << text
                                      << QByteArray("1\xC0\xAE"
                                                    "05")
                                      << 2 << QString();
        QTest::newRow("NUL inside the version") << 200 << text
                                                << QByteArray("1.0\0"
                                                              "5",
                                                              5)
                                                << 2 << QString();
        QTest::newRow("invalid UTF-8 in an HTML page")
            << 200 << QByteArray("text/html; charset=utf-8")
            << QByteArray("<html><body>1.05\xFF</body></html>") << 2 << QString();
    }
    void versionFile()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, box);
        QFETCH(QString, offered);
        Rig rig;
        Response response = plain(body, status);
        response.contentType = contentType;
        rig.responder.route(kVersionPath, response);
        QVERIFY(rig.run());
        QCOMPARE(rig.responder.requests, QList<QByteArray>{kVersionPath});
        QCOMPARE(rig.fakes.messages.shown.size(), 1);
        const FakeMessageBox::Shown shown = rig.fakes.messages.shown.first();
        switch (box) {
        case 2:
            QCOMPARE(shown.title, kServerBox);
            break;
        case 3:
            QCOMPARE(shown.title, kLatestBox);
            break;
        default:
            QCOMPARE(shown.title, QStringLiteral("Wersja %1 dostępna!").arg(offered));
            QVERIFY(shown.text.contains(QStringLiteral("\nWersja %1 dostępna jest").arg(offered)));
        }
        // Answered No: nothing is downloaded.
        QVERIFY(rig.fakes.shell.opened.isEmpty());
    }

    // A page that names local files as style sheets: the version is read, and nothing is opened.
    // QTextDocument's own loader would read any file, wait for a writer at a FIFO for ever, and
    // read /dev/zero until the memory ran out.
    void aPageLoadsNothing_data()
    {
        QTest::addColumn<QByteArray>("head");
        // "DIR" stands for a folder of the test's own, where the named files lie.
        QTest::newRow("link to a style sheet")
            << QByteArray("<link rel=\"stylesheet\" type=\"text/css\" href=\"DIR/style.css\">");
        QTest::newRow("link to a style sheet, relative")
            << QByteArray("<link rel=stylesheet type=text/css href=style.css>");
        QTest::newRow("link to a FIFO")
            << QByteArray("<link rel=stylesheet type=text/css href=DIR/fifo>");
        QTest::newRow("@import url()") << QByteArray("<style>@import url(DIR/style.css);</style>");
        QTest::newRow("@import string")
            << QByteArray("<style>@import \"DIR/style.css\" screen;</style>");
        QTest::newRow("@import of a FIFO") << QByteArray("<style>@import url(DIR/fifo);</style>");
        QTest::newRow("@import of /dev/zero")
            << QByteArray("<style>@import url(/dev/zero); p { color: red }</style>");
    }
    void aPageLoadsNothing()
    {
        QFETCH(QByteArray, head);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        {
            QFile sheet(folder.filePath(QStringLiteral("style.css")));
            QVERIFY(sheet.open(QIODevice::WriteOnly));
            sheet.write("p { color: red }\n");
        }
        const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("fifo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // Stands by to write to the FIFO, so that a reader there comes back at once instead of
        // stopping the test.
        auto writer = std::async(std::launch::async, [fifo] {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        });
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder.path()).constData(),
                                    IN_OPEN | IN_ACCESS) >= 0);
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));

        Rig rig;
        Response page = plain("<!DOCTYPE html><html><head>" +
                              head.replace("DIR", QFile::encodeName(folder.path())) +
                              "</head><body><p>1.05</p></body></html>");
        page.contentType = "text/html; charset=utf-8";
        rig.responder.route(kVersionPath, page);
        QSignalSpy text(&rig.fetcher, &platform::PageFetcher::pageText);
        rig.fetcher.FetchPageText(rig.web->versionFile());
        QVERIFY(text.wait(30000));
        QDir::setCurrent(before);

        char events[4096];
        const ssize_t read = ::read(watch, events, sizeof events);
        ::close(watch);
        // The writer is let go, whatever the fetcher did.
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.wait();
        if (reader >= 0)
            ::close(reader);
        QCOMPARE(text.first().at(1).toString(), QStringLiteral("1.05"));
        QVERIFY2(read <= 0, "the page made the fetcher open a file of the folder");
    }

    // 64 KiB of nested elements take Qt's HTML reader seconds: the window's thread goes on.
    void aPageSlowToReadLeavesTheWindowFree()
    {
        QByteArray nested;
        while (nested.size() + 5 <= CurlPageFetcher::kMaxBytes)
            nested += "<div>";
        Rig rig;
        Response page = plain(nested);
        page.contentType = "text/html";
        rig.responder.route(kVersionPath, page);
        QElapsedTimer sinceBeat;
        qint64 longest = 0;
        QTimer beat;
        beat.setInterval(50);
        connect(&beat, &QTimer::timeout, this,
                [&] { longest = std::max(longest, sinceBeat.restart()); });
        sinceBeat.start();
        beat.start();
        QElapsedTimer whole;
        whole.start();
        QVERIFY(rig.run());
        // Up to the box, which may follow a long wait at once.
        longest = std::max(longest, sinceBeat.elapsed());
        beat.stop();
        qInfo("the check took %lld ms, the longest beat %lld ms", whole.elapsed(), longest);
        QCOMPARE(rig.lastTitle(), kServerBox);
        QVERIFY2(longest < 500, qPrintable(QString::number(longest)));
    }

    void yesHandsTheDownloadAddressToTheBrowser()
    {
        Rig rig;
        rig.responder.route(kVersionPath, plain("1.05"));
        rig.fakes.messages.setNextAnswer(platform::MessageBox::Yes);
        QVERIFY(rig.run());
        QCOMPARE(rig.fakes.shell.opened,
                 QList<QUrl>{QUrl(rig.responder.base() + QStringLiteral("/dl.php?plik=zegarnik"))});
        // The download itself is the browser's: the program asked the server for nothing else.
        QCOMPARE(rig.responder.requests, QList<QByteArray>{kVersionPath});
    }

    void offlineAsksNothing()
    {
        Rig rig;
        rig.responder.route(kVersionPath, plain("1.05"));
        rig.fakes.connectivity.connected = false;
        QVERIFY(rig.run());
        QCOMPARE(rig.lastTitle(), QStringLiteral("Brak połączenia z internetem"));
        QTest::qWait(100);
        QVERIFY(rig.responder.requests.isEmpty());
    }

    // NetworkManager on the bus, but silent: the question ends at its bound as "online", and the
    // fetch finds out; the window's thread goes on meanwhile. Asked again while the first
    // question still hangs, the answer comes at once.
    void aSilentNetworkManagerCountsAsOnline()
    {
        SilentNetworkManager* manager = silentNetworkManager();
        QVERIFY2(manager, "no private system bus (dbus-daemon)");
        QtConnectivity connectivity;
        Rig rig;
        rig.services.connectivity = &connectivity;
        rig.responder.route(kVersionPath, plain("1.05"));
        QElapsedTimer sinceBeat;
        qint64 longest = 0;
        QTimer beat;
        beat.setInterval(50);
        connect(&beat, &QTimer::timeout, this,
                [&] { longest = std::max(longest, sinceBeat.restart()); });
        sinceBeat.start();
        beat.start();
        QElapsedTimer since;
        since.start();
        auto first = rig.start();
        QVERIFY(first->wait(10000));
        const qint64 took = since.elapsed();
        longest = std::max(longest, sinceBeat.elapsed());
        qInfo("the first check took %lld ms, the longest beat %lld ms", took, longest);
        QCOMPARE(rig.lastTitle(), QStringLiteral("Wersja 1.05 dostępna!"));
        QCOMPARE(rig.responder.requests, QList<QByteArray>{kVersionPath});
        QVERIFY2(manager->calls > 0, "NetworkManager was never asked");
        // The answer came from the bound, not from some other source of it.
        QVERIFY2(took >= 1800 && took < 4000, qPrintable(QString::number(took)));
        QVERIFY2(longest < 500, qPrintable(QString::number(longest)));

        const int calls = manager->calls;
        since.restart();
        auto second = rig.start();
        QVERIFY(second->wait(10000));
        QVERIFY2(since.elapsed() < 1000, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(rig.fakes.messages.shown.size(), 2);
        QCOMPARE(rig.responder.requests.size(), 2);
        QCOMPARE(manager->calls, calls);
    }

    // Pages that come while another is read wait, and only the newest request's is read: an
    // older check's page is dropped, and that check ends without a box.
    void aCheckOvertakenWhileAPageIsReadNeverReads()
    {
        struct Readings
        {
            QMutex mutex;
            QList<QByteArray> bodies;
            QSemaphore go;
        };
        const auto readings = std::make_shared<Readings>();
        // Whatever happens here, the readers' one thread is let go for the tests after this.
        const auto release = qScopeGuard([readings] { readings->go.release(100); });
        const auto read = [readings] {
            QMutexLocker lock(&readings->mutex);
            return readings->bodies;
        };
        CurlPageFetcher fetcher(20s, trustedAuthority, nullptr,
                                [readings](const QByteArray& body, const QByteArray&) {
                                    {
                                        QMutexLocker lock(&readings->mutex);
                                        readings->bodies.append(body);
                                    }
                                    if (body == "1.05")
                                        readings->go.acquire();
                                    return QString::fromLatin1(body);
                                });
        Rig rig;
        rig.services.pages = &fetcher;
        rig.responder.route(kVersionPath, plain("1.05"));
        rig.responder.route(kVersionPath, plain("1.06"));
        rig.responder.route(kVersionPath, plain("1.07"));
        auto first = rig.start();
        QTRY_COMPARE(read(), QList<QByteArray>{"1.05"});
        // A page is being read: the program's end would have to leave it running.
        QVERIFY(!fetcher.finish());
        auto overtaken = rig.start();
        QTRY_COMPARE(rig.responder.requests.size(), 2);
        auto newest = rig.start();
        QTRY_COMPARE_WITH_TIMEOUT(overtaken->count(), 1, 10000);
        QVERIFY(rig.fakes.messages.shown.isEmpty());
        QCOMPARE(read(), QList<QByteArray>{"1.05"});
        readings->go.release();
        QVERIFY(first->count() == 1 || first->wait(10000));
        QVERIFY(newest->count() == 1 || newest->wait(10000));
        QCOMPARE(read(), (QList<QByteArray>{"1.05", "1.07"}));
        QVERIFY(fetcher.finish());
        QCOMPARE(rig.fakes.messages.shown.size(), 2);
        QCOMPARE(rig.fakes.messages.shown[0].title, QStringLiteral("Wersja 1.05 dostępna!"));
        QCOMPARE(rig.fakes.messages.shown[1].title, QStringLiteral("Wersja 1.07 dostępna!"));
    }

    // The program's end, with a reading that never ends and a network question stuck on the
    // bus: it waits for neither.
    void theEndWaitsForNoReadingNorQuestion()
    {
        SilentNetworkManager* manager = silentNetworkManager();
        QVERIFY2(manager, "no private system bus (dbus-daemon)");
        const int calls = manager->calls;
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.route(kVersionPath, plain("1.05"));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZEGARNIK_END_CHILD"),
                           responder.base() + QString::fromLatin1(kVersionPath));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray said;
        connect(&child, &QProcess::readyReadStandardOutput, this,
                [&] { said += child.readAllStandardOutput(); });
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        const auto stop = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished(3000);
        });
        // The child's question waits in NetworkManager, and its page in the reader.
        QTRY_VERIFY_WITH_TIMEOUT(manager->calls > calls && said.contains("reading\n"), 10000);
        QElapsedTimer since;
        since.start();
        child.write("end\n");
        QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 5000);
        const qint64 took = since.elapsed();
        qInfo("the end took %lld ms", took);
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 said.constData());
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    }

    void serverThatNeverAnswersTimesOut()
    {
        Rig rig(300ms);
        Response hang;
        hang.mode = Response::Mode::Hang;
        rig.responder.route(kVersionPath, hang);
        QVERIFY(rig.run());
        QCOMPARE(rig.lastTitle(), kServerBox);
    }

    void floodIsCutOff_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<char>("filler");
        QTest::newRow("10 MB of digits") << QByteArray() << '1';
        // Trimmed, this would be a fine version number: only the size gives it away.
        QTest::newRow("a version and 10 MB of spaces") << QByteArray("1.05") << ' ';
    }
    void floodIsCutOff()
    {
        QFETCH(QByteArray, start);
        QFETCH(char, filler);
        Rig rig;
        Response flood = plain(start);
        flood.floodBytes = 10 * 1024 * 1024;
        flood.floodByte = filler;
        rig.responder.route(kVersionPath, flood);
        QVERIFY(rig.run());
        QCOMPARE(rig.lastTitle(), kServerBox);
    }

    void redirects_data()
    {
        QTest::addColumn<QByteArray>("location");
        // The redirect has no length: its end is the server hanging up.
        QTest::addColumn<bool>("hangUp");
        QTest::addColumn<bool>("followed");
        QTest::newRow("same origin, relative")
            << QByteArray("/prg/zegarnik/nowa.txt") << false << true;
        QTest::newRow("same origin, absolute")
            << QByteArray("BASE/prg/zegarnik/nowa.txt") << false << true;
        QTest::newRow("same origin, ended by a hang-up")
            << QByteArray("/prg/zegarnik/nowa.txt") << true << true;
        QTest::newRow("another origin in the clear")
            << QByteArray("OTHER/prg/zegarnik/nowa.txt") << false << false;
        QTest::newRow("another origin in the clear, ended by a hang-up")
            << QByteArray("OTHER/prg/zegarnik/nowa.txt") << true << false;
        QTest::newRow("another host name in the clear")
            << QByteArray("LOCALHOST/prg/zegarnik/nowa.txt") << false << false;
        QTest::newRow("another scheme") << QByteArray("file:///etc/hostname") << false << false;
    }
    void redirects()
    {
        QFETCH(QByteArray, location);
        QFETCH(bool, hangUp);
        QFETCH(bool, followed);
        Rig rig;
        HttpResponder other;
        QVERIFY(other.listen());
        other.route("/prg/zegarnik/nowa.txt", plain("1.05"));
        location.replace("BASE", rig.responder.base().toUtf8());
        location.replace("OTHER", other.base().toUtf8());
        location.replace("LOCALHOST",
                         "http://localhost:" + other.base().section(u':', -1).toUtf8());
        Response moved = redirect(location);
        moved.lengthless = hangUp;
        rig.responder.route(kVersionPath, moved);
        rig.responder.route("/prg/zegarnik/nowa.txt", plain("1.05"));
        QVERIFY(rig.run());
        QCOMPARE(rig.lastTitle(), followed ? QStringLiteral("Wersja 1.05 dostępna!") : kServerBox);
        QVERIFY(other.requests.isEmpty());
    }

    void redirectLoopEnds()
    {
        Rig rig;
        rig.responder.route(kVersionPath, redirect(kVersionPath));
        QVERIFY(rig.run());
        QCOMPARE(rig.lastTitle(), kServerBox);
        QVERIFY(rig.responder.requests.size() <= 1 + CurlPageFetcher::kMaxRedirects);
    }

    void redirectChainWithinTheLimitIsFollowed()
    {
        Rig rig;
        rig.responder.route(kVersionPath, redirect("/a"));
        rig.responder.route("/a", redirect("/b"));
        rig.responder.route("/b", redirect("/c"));
        rig.responder.route("/c", plain("1.05"));
        QVERIFY(rig.run());
        QCOMPARE(rig.lastTitle(), QStringLiteral("Wersja 1.05 dostępna!"));
    }

    void secondCheckEndsOnItsOwn()
    {
        Rig rig;
        Response held = plain(ZEGARNIK_VERSION);
        held.mode = Response::Mode::Hold;
        rig.responder.route(kVersionPath, held);
        rig.responder.route(kVersionPath, plain("1.05"));
        auto first = rig.start();
        QTRY_COMPARE(rig.responder.requests.size(), 1);
        auto second = rig.start();
        QVERIFY(second->wait(30000));
        QCOMPARE(rig.lastTitle(), QStringLiteral("Wersja 1.05 dostępna!"));
        QCOMPARE(first->count(), 0);
        rig.responder.releaseHeld();
        QVERIFY(first->wait(30000));
        QCOMPARE(rig.fakes.messages.shown.size(), 2);
        QCOMPARE(rig.lastTitle(), kLatestBox);
        QCOMPARE(second->count(), 1);
    }

    void mainWindowKeepsTickingWhileACheckWaits()
    {
        Rig rig;
        Response hang;
        hang.mode = Response::Mode::Hang;
        rig.responder.route(kVersionPath, hang);
        Form1 form(rig.fakes.services());
        QVERIFY(form.load());
        auto finished = rig.start(&form);
        QTRY_COMPARE(rig.responder.requests.size(), 1);
        rig.fakes.clock.advanceSeconds(5);
        QTRY_COMPARE(form.windowTitle(),
                     QStringLiteral("12:00:05 - Zegarnik " ZEGARNIK_VERSION " by KORVINEX"));
        rig.fakes.clock.advanceSeconds(5);
        QTRY_COMPARE(form.windowTitle(),
                     QStringLiteral("12:00:10 - Zegarnik " ZEGARNIK_VERSION " by KORVINEX"));
        QCOMPARE(finished->count(), 0);
        QVERIFY(rig.fakes.messages.shown.isEmpty());
    }

    void untrustedCertificateFails()
    {
        QVERIFY(QSslSocket::supportsSsl());
        Rig rig(20s, tlsServer());
        rig.responder.route(kVersionPath, plain("1.05"));
        QVERIFY(rig.run());
        QCOMPARE(rig.lastTitle(), kServerBox);
        QVERIFY(rig.responder.requests.isEmpty());
    }

    void trustedCertificateWorks()
    {
        trustTestCertificate();
        Rig rig(20s, tlsServer());
        rig.responder.route(kVersionPath, plain(ZEGARNIK_VERSION));
        QVERIFY(rig.run());
        QCOMPARE(rig.lastTitle(), kLatestBox);
    }

    void redirectToHttpsIsFollowedAnywhere()
    {
        trustTestCertificate();
        Rig rig;
        HttpResponder secure(tlsServer());
        QVERIFY(secure.listen());
        secure.route("/ver.txt", plain("1.05"));
        rig.responder.route(kVersionPath, redirect(secure.base().toUtf8() + "/ver.txt"));
        QVERIFY(rig.run());
        QCOMPARE(rig.lastTitle(), QStringLiteral("Wersja 1.05 dostępna!"));
        QCOMPARE(secure.requests, QList<QByteArray>{"/ver.txt"});
    }

    void redirectFromHttpsDownToHttpIsRefused()
    {
        trustTestCertificate();
        Rig rig(20s, tlsServer());
        HttpResponder clear;
        QVERIFY(clear.listen());
        clear.route("/ver.txt", plain("1.05"));
        rig.responder.route(kVersionPath, redirect(clear.base().toUtf8() + "/ver.txt"));
        QVERIFY(rig.run());
        QCOMPARE(rig.lastTitle(), kServerBox);
        QVERIFY(clear.requests.isEmpty());
    }

    // Servers that answer wrongly, too late, or never stop: each check ends in the server box,
    // and hangs up on the server.
    void misbehavingServer_data()
    {
        QTest::addColumn<Response>("response");
        // The fetcher's time limit. Where the clock must not be what ends the check, it lies far
        // beyond the wait for the box.
        QTest::addColumn<int>("limitMs");
        const int never = 120000;
        Response late = plain("1.05");
        // As an answer after 20 s against the 15 s limit, in less time.
        late.delayMs = 3000;
        QTest::newRow("answer later than the time limit") << late << 1000;
        Response endless = plain("1.");
        endless.chunked = true;
        endless.floodBytes = -1;
        endless.floodByte = '0';
        QTest::newRow("endless chunked body") << endless << never;
        Response trickle = endless;
        trickle.trickleMs = 20;
        QTest::newRow("endless chunked body, a byte at a time") << trickle << 1000;
        // A chunk so large that the body's size plus it would overflow, after a small one.
        Response huge;
        huge.mode = Response::Mode::Raw;
        huge.body =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
            "2\r\n1.\r\n7fffffffffffffff\r\n";
        huge.floodBytes = -1;
        huge.floodByte = '0';
        QTest::newRow("chunk size at the top of 64 bits") << huge << never;
        Response headers;
        headers.mode = Response::Mode::EndlessHeaders;
        headers.floodBytes = -1;
        QTest::newRow("endless headers") << headers << never;
        Response interim;
        interim.mode = Response::Mode::EndlessInterim;
        interim.floodBytes = -1;
        QTest::newRow("endless interim answers") << interim << never;
        Response close;
        close.mode = Response::Mode::Close;
        QTest::newRow("hang-up without an answer") << close << never;
        Response garbage;
        garbage.mode = Response::Mode::Raw;
        // Up to the first NUL: the start of a TLS hello, then silence.
        garbage.body = QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 nie HTTP\r\n\r\n");
        QTest::newRow("garbage instead of HTTP") << garbage << never;
        static const char hello[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 nie HTTP\r\n\r\n";
        garbage.body = QByteArray(hello, sizeof hello - 1);
        QTest::newRow("garbage instead of HTTP, with line breaks") << garbage << never;
    }
    void misbehavingServer()
    {
        QFETCH(Response, response);
        QFETCH(int, limitMs);
        Rig rig{std::chrono::milliseconds(limitMs)};
        rig.responder.route(kVersionPath, response);
        resetPeakResident();
        const qint64 resident = peakResidentBytes();
        auto finished = rig.start();
        QVERIFY(finished->wait(15000));
        QCOMPARE(rig.fakes.messages.shown.size(), 1);
        QCOMPARE(rig.lastTitle(), kServerBox);
        // The limits hold the memory down, not the clock: 64 KiB of body, 16 KiB of head.
        const qint64 grown = peakResidentBytes() - resident;
        QVERIFY2(grown < 32 * 1024 * 1024, qPrintable(QString::number(grown)));
        // Every connection is closed: nothing goes on reading once the box is shown.
        QTRY_COMPARE_WITH_TIMEOUT(rig.responder.hungUp, rig.responder.accepted, 5000);
        // A late answer is never sent once the client has hung up; nothing more is shown.
        if (response.delayMs > 0) {
            QTest::qWait(response.delayMs);
            QCOMPARE(rig.responder.answered, 0);
            QCOMPARE(rig.fakes.messages.shown.size(), 1);
        }
    }

    // Answers that are HTTP, but whose head must not be trusted.
    void answerHeads_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("offered");
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
        const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
        QTest::newRow("Content-Length twice, the same")
            << ok + "Content-Length: 4\r\nContent-Length: 4\r\n\r\n1.05" << true;
        QTest::newRow("Content-Length as a list of the same")
            << ok + "Content-Length: 4, 4\r\n\r\n1.05" << true;
        // Which one frames the body is anybody's guess; the last one would be 1.05.
        QTest::newRow("Content-Length twice, differing")
            << ok + "Content-Length: 40\r\nContent-Length: 4\r\n\r\n1.05" << false;
        QTest::newRow("Content-Length as a list, differing")
            << ok + "Content-Length: 40, 4\r\n\r\n1.05" << false;
        QTest::newRow("one interim answer")
            << interim + ok + "Content-Length: 4\r\n\r\n1.05" << true;
        QTest::newRow("20 KB of headers")
            << ok + QByteArray("X-Zegarnik: 0123456789abcdef\r\n").repeated(640) +
                   "Content-Length: 4\r\n\r\n1.05"
            << false;
        // 25 KB of heads in all, beyond the 16 KiB they may take together.
        QTest::newRow("a thousand interim answers")
            << interim.repeated(1000) + ok + "Content-Length: 4\r\n\r\n1.05" << false;
    }
    void answerHeads()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, offered);
        Rig rig;
        Response raw;
        raw.mode = Response::Mode::Raw;
        raw.body = answer;
        rig.responder.route(kVersionPath, raw);
        QVERIFY(rig.run());
        QCOMPARE(rig.fakes.messages.shown.size(), 1);
        QCOMPARE(rig.lastTitle(), offered ? QStringLiteral("Wersja 1.05 dostępna!") : kServerBox);
    }

    // A user behind a proxy reaches the server through it, as the environment says.
    void theProxyOfTheEnvironmentIsUsed()
    {
        Rig rig;
        rig.responder.route(kVersionPath, plain(ZEGARNIK_VERSION));
        // A proxy answers the absolute address it is asked for, here with a version of its own.
        HttpResponder proxy;
        QVERIFY(proxy.listen());
        const QByteArray address = rig.responder.base().toUtf8() + kVersionPath;
        proxy.route(address, plain("1.05"));
        qputenv("http_proxy", proxy.base().toUtf8());
        QVERIFY(rig.run());
        QCOMPARE(proxy.requests, QList<QByteArray>{address});
        QVERIFY(rig.responder.requests.isEmpty());
        QCOMPARE(rig.lastTitle(), QStringLiteral("Wersja 1.05 dostępna!"));
    }

    void tlsFailure_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("plain HTTP behind https") << "plain";
        QTest::newRow("certificate for another host") << "other host";
        QTest::newRow("hang-up in the handshake") << "hang-up";
        QTest::newRow("silence in the handshake") << "silence";
    }
    void tlsFailure()
    {
        QFETCH(QString, server);
        trustTestCertificate(QStringLiteral("otherhost"));
        Rig rig(1500ms, server == QLatin1String("other host")
                            ? tlsServer(QStringLiteral("otherhost"))
                            : nullptr);
        rig.responder.route(kVersionPath, plain("1.05"));
        QTcpServer raw;
        quint16 port = QUrl(rig.responder.base()).port();
        if (server == QLatin1String("hang-up") || server == QLatin1String("silence")) {
            QVERIFY(raw.listen(QHostAddress::LocalHost));
            port = raw.serverPort();
            const bool hangUp = server == QLatin1String("hang-up");
            connect(&raw, &QTcpServer::newConnection, &raw, [&raw, hangUp] {
                while (QTcpSocket* socket = raw.nextPendingConnection()) {
                    if (hangUp)
                        socket->close();
                }
            });
        }
        rig.web =
            std::make_unique<core::WebAddresses>(QStringLiteral("https://127.0.0.1:%1").arg(port),
                                                 QStringLiteral("https://www.korvinex-home.test"));
        rig.services.web = rig.web.get();
        QVERIFY(rig.run());
        QCOMPARE(rig.fakes.messages.shown.size(), 1);
        QCOMPARE(rig.lastTitle(), kServerBox);
        QVERIFY(rig.responder.requests.isEmpty());
    }

    // A thousand checks in a row, as a stuck key or a script might start them: each one ends,
    // and none leaves anything behind.
    void thousandChecksLeaveNoTrace()
    {
        Rig rig;
        rig.responder.route(kVersionPath, plain(ZEGARNIK_VERSION));
        const auto checks = [&rig](int count) {
            for (int i = 0; i < count; ++i) {
                if (!rig.run() || rig.lastTitle() != kLatestBox)
                    return false;
                rig.fakes.messages.shown.clear();
                rig.responder.requests.clear();
            }
            // What the last check handed to the event loop to delete.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return true;
        };
        // Caches and pools fill up during the first checks.
        QVERIFY(checks(100));
        const qsizetype objects = rig.fetcher.findChildren<QObject*>().size();
        const size_t heap = mallinfo2().uordblks;
        const qint64 resident = residentBytes();
        QVERIFY(checks(1000));
        QCOMPARE(rig.fetcher.findChildren<QObject*>().size(), objects);
        const auto grown = qint64(mallinfo2().uordblks) - qint64(heap);
        const qint64 residentGrown = residentBytes() - resident;
        qInfo("after 1000 checks: heap %+lld bytes, resident %+lld bytes", grown, residentGrown);
        // A leak of a single reply or page per check would pass a megabyte by far.
        QVERIFY2(grown < 1024 * 1024, qPrintable(QString::number(grown)));
        QVERIFY2(residentGrown < 4 * 1024 * 1024, qPrintable(QString::number(residentGrown)));
    }

private:
    static void trustTestCertificate(const QString& name = QStringLiteral("localhost"))
    {
        trustedAuthority =
            QStringLiteral(ZEGARNIK_TEST_DATA "/") + name + QStringLiteral("-cert.pem");
    }

    static void clearProxies()
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(name);
    }

    // The most memory this process has had in RAM since resetPeakResident().
    static qint64 peakResidentBytes()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        return 0;
    }
    static void resetPeakResident()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }

    // The memory of this process in RAM, from /proc/self/statm.
    static qint64 residentBytes()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
    }
};

QTEST_MAIN(TestUpdateCheckReal)
#include "tst_update_check_real.moc"
