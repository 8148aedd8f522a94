#include "core/webaddresses.h"
#include "e2e.h"
#include "support/xdisplaymain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

#include <unistd.h>

using namespace e2e;
using testsupport::ProgramRun;
using testsupport::UserProfile;

namespace {

QString run(const QString& program, const QStringList& args, bool* ok)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    *ok = process.waitForStarted(kTimeoutMs) && process.waitForFinished(kTimeoutMs) &&
          process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAll());
}

// The state dpkg holds of a package on this machine ("installed", "not-installed", ...), empty for
// one it has never heard of.
QString dpkgStatus(const QString& package)
{
    bool ok = false;
    const QString said =
        run(QStringLiteral("dpkg-query"),
            {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status}"), package}, &ok);
    return ok ? said.trimmed() : QString();
}

// A package's control fields, a continued field's lines joined by newlines.
QMap<QString, QString> controlFieldsOf(const QString& deb)
{
    bool ok = false;
    const QString said = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb}, &ok);
    QMap<QString, QString> fields;
    if (!ok)
        return fields;
    QString last;
    for (const QString& line : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char(' ')) && !last.isEmpty()) {
            fields[last] += QLatin1Char('\n') + line.mid(1);
        } else {
            last = line.section(QStringLiteral(": "), 0, 0);
            fields.insert(last, line.section(QStringLiteral(": "), 1));
        }
    }
    return fields;
}

// The entries of a relation field, and their package names alone.
QStringList relationEntries(const QString& field)
{
    QStringList entries;
    for (const QString& entry : field.split(QLatin1Char(','), Qt::SkipEmptyParts))
        entries.append(entry.trimmed());
    return entries;
}
QStringList relationNames(const QString& field)
{
    QStringList names;
    for (const QString& entry : relationEntries(field))
        names.append(entry.section(QLatin1Char('('), 0, 0).trimmed());
    return names;
}

// Every entry of a package's archive, as `dpkg-deb -c` lists it: path (without the leading dot)
// to mode and owner, "-rwxr-xr-x root/root".
QMap<QString, QString> archiveEntries(const QString& deb, bool* ok)
{
    const QString said = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb}, ok);
    QMap<QString, QString> entries;
    for (const QString& line : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() >= 6 && words.at(5).startsWith(QLatin1Char('.')))
            entries.insert(words.at(5).mid(1), words.at(0) + QLatin1Char(' ') + words.at(1));
    }
    return entries;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The keys of a desktop entry's main group.
QMap<QString, QString> desktopEntry(const QString& path)
{
    QMap<QString, QString> keys;
    bool inMainGroup = false;
    for (const QString& line : QString::fromUtf8(contents(path)).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
        else if (inMainGroup && line.contains(QLatin1Char('=')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

// The direct children of <parent> named <name> in an AppStream file: each one's attribute (by
// default its xml:lang, empty for the untranslated text) and text.
QList<QPair<QString, QString>> metainfoTexts(const QByteArray& xml, const QString& parent,
                                             const QString& name,
                                             const QString& attribute = QStringLiteral("xml:lang"))
{
    QList<QPair<QString, QString>> texts;
    QXmlStreamReader reader(xml);
    QStringList path;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == name && !path.isEmpty() && path.last() == parent) {
                const QString value = reader.attributes().value(attribute).toString();
                texts.append(
                    {value, reader.readElementText(QXmlStreamReader::IncludeChildElements)});
                continue;
            }
            path.append(reader.name().toString());
        } else if (reader.isEndElement()) {
            path.removeLast();
        }
    }
    return reader.hasError() ? QList<QPair<QString, QString>>() : texts;
}

// The packages' version as this machine's release must make it: the program's version, and a
// revision that names the Debian release, so builds for 12 and 13 never share a name.
QString packageVersion()
{
    QFile file(QStringLiteral("/etc/os-release"));
    QString id;
    QString release;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QString value = line.section(QLatin1Char('='), 1).remove(QLatin1Char('"'));
            if (line.startsWith(QStringLiteral("ID=")))
                id = value;
            else if (line.startsWith(QStringLiteral("VERSION_ID=")))
                release = value;
        }
    }
    return id == QStringLiteral("debian") && !release.isEmpty()
               ? QStringLiteral("1.04-1~deb%1u1").arg(release)
               : QStringLiteral("1.04-1");
}

} // namespace

// The Debian packages as a user gets them: their fields, their files unpacked into a scratch root,
// the unpacked program run once on a private desktop, and, as root, both installed for real.
class TestPackageE2E final : public QObject
{
    Q_OBJECT

public:
    explicit TestPackageE2E(const QString& display) : m_x(display) {}

private:
    testsupport::XDesktop m_x;
    testsupport::PulseFixture m_pulse;
    QTemporaryDir m_root;
    QString m_deb;
    // Each package by its name.
    QMap<QString, QString> m_debs;
    // Set once the packages went into this machine's own root, so they come out again.
    bool m_installedHere = false;

    static inline const QString kHelper = QStringLiteral("/usr/lib/zegarnik/zegarnik-wake");
    const QString m_version = packageVersion();

    QString installed(const QString& path) const { return m_root.filePath(path); }
    static QString source(const QString& path)
    {
        return QStringLiteral(ZEGARNIK_SOURCE_DIR "/") + path;
    }
    static void packageRows()
    {
        QTest::addColumn<QString>("package");
        QTest::newRow("zegarnik") << "zegarnik";
        QTest::newRow("zegarnik-wake") << "zegarnik-wake";
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_x.isOpen());
        QVERIFY(m_root.isValid());
        const QDir packages(QStringLiteral(ZEGARNIK_PACKAGE_DIR));
        // Each package with the executable it carries, which it must be newer than.
        const QList<QPair<QString, QString>> built = {
            {QStringLiteral("zegarnik"), QStringLiteral(ZEGARNIK_PROGRAM)},
            {QStringLiteral("zegarnik-wake"), QStringLiteral(ZEGARNIK_WAKE_HELPER)}};
        for (const auto& [package, executable] : built) {
            const QStringList debs = packages.entryList(
                {package + QLatin1Char('_') + m_version + QStringLiteral("_*.deb")});
            QVERIFY2(debs.size() == 1,
                     qPrintable(package + QStringLiteral(": no package: run the package_deb test "
                                                         "or cpack first")));
            const QString deb = packages.filePath(debs.first());
            QVERIFY2(QFileInfo(deb).lastModified() >= QFileInfo(executable).lastModified(),
                     qPrintable(package + QStringLiteral(" is older than ") + executable));
            bool ok = false;
            const QString said =
                run(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb, m_root.path()}, &ok);
            QVERIFY2(ok, qPrintable(said));
            m_debs.insert(package, deb);
        }
        m_deb = m_debs.value(QStringLiteral("zegarnik"));
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        QVERIFY2(QTest::qWaitFor([&] { return m_x.trayReady(); }, kTimeoutMs), "trayer is not up");
    }

    void controlFields()
    {
        bool ok = false;
        const QStringList fields = run(QStringLiteral("dpkg-deb"),
                                       {QStringLiteral("--field"), m_deb, QStringLiteral("Package"),
                                        QStringLiteral("Version"), QStringLiteral("Depends")},
                                       &ok)
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(ok);
        QVERIFY(fields.contains(QStringLiteral("Package: zegarnik")));
        QVERIFY2(fields.contains(QStringLiteral("Version: ") + m_version),
                 qPrintable(fields.join(QLatin1Char('\n'))));
        const QString depends = fields.filter(QStringLiteral("Depends: ")).value(0);
        QStringList names;
        for (const QString& entry : depends.mid(9).split(QLatin1Char(',')))
            names.append(entry.section(QLatin1Char('('), 0, 0).trimmed());

        // Computed from the libraries the program and its update check's module link.
        QVERIFY2(names.contains(QStringLiteral("libqt6widgets6")), qPrintable(depends));
        // Debian 13's 64-bit time move renamed the library's package.
        QVERIFY2(!names.filter(QRegularExpression(QStringLiteral("^libcurl4(t64)?$"))).isEmpty(),
                 qPrintable(depends));
        // And everything the program loads at run time, from the list the set-up script
        // installs too.
        const QStringList lines =
            QString::fromUtf8(contents(source(QStringLiteral("scripts/run-packages.txt"))))
                .split(QLatin1Char('\n'));
        QStringList wanted;
        for (const QString& line : lines) {
            if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#')))
                wanted.append(line.trimmed());
        }
        QVERIFY(wanted.contains(QStringLiteral("fluid-soundfont-gm")));
        for (const QString& package : wanted)
            QVERIFY2(names.contains(package), qPrintable(package + QStringLiteral(" missing")));
    }

    // How the two packages stand to each other: the helper serves the program of its own build
    // and needs setcap for its privilege; the program only suggests it, as waking the computer is
    // a choice.
    void theRelationsOfEachPackage_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QStringList>("depends");
        QTest::addColumn<QString>("suggests");
        QTest::addColumn<bool>("linksQt");
        QTest::newRow("zegarnik") << "zegarnik" << QStringList{"libqt6widgets6"} << "zegarnik-wake"
                                  << true;
        QTest::newRow("zegarnik-wake")
            << "zegarnik-wake"
            << QStringList{QStringLiteral("zegarnik (= %1)").arg(m_version), "libcap2-bin", "libc6"}
            << QString() << false;
    }
    void theRelationsOfEachPackage()
    {
        QFETCH(QString, package);
        QFETCH(QStringList, depends);
        QFETCH(QString, suggests);
        QFETCH(bool, linksQt);
        const auto fields = controlFieldsOf(m_debs.value(package));
        QCOMPARE(fields.value(QStringLiteral("Package")), package);
        QCOMPARE(fields.value(QStringLiteral("Version")), m_version);
        QCOMPARE(fields.value(QStringLiteral("Section")), QStringLiteral("utils"));
        const QString field = fields.value(QStringLiteral("Depends"));
        const QStringList entries = relationEntries(field);
        const QStringList names = relationNames(field);
        // An entry with a version must be there as written; a bare name in any version.
        for (const QString& wanted : depends) {
            QVERIFY2(wanted.contains(QLatin1Char('(')) ? entries.contains(wanted)
                                                       : names.contains(wanted),
                     qPrintable(wanted + QStringLiteral(" not in: ") + field));
        }
        QCOMPARE(relationEntries(fields.value(QStringLiteral("Suggests"))),
                 suggests.isEmpty() ? QStringList() : QStringList{suggests});
        QCOMPARE(!names.filter(QRegularExpression(QStringLiteral("^libqt6"))).isEmpty(), linksQt);
    }

    // The helper package holds the helper and its documents alone, the helper an ordinary
    // executable (no set-user-ID: its one privilege comes from setcap); the program's package
    // leaves it out.
    void theWakePackageHoldsTheHelperAlone()
    {
        bool ok = false;
        const auto wake = archiveEntries(m_debs.value(QStringLiteral("zegarnik-wake")), &ok);
        QVERIFY(ok);
        QStringList files;
        for (auto entry = wake.cbegin(); entry != wake.cend(); ++entry) {
            if (!entry.value().startsWith(QLatin1Char('d')))
                files.append(entry.key());
        }
        QCOMPARE(files,
                 (QStringList{QStringLiteral("/usr/lib/zegarnik/zegarnik-wake"),
                              QStringLiteral("/usr/share/doc/zegarnik-wake/changelog.Debian.gz"),
                              QStringLiteral("/usr/share/doc/zegarnik-wake/copyright")}));
        QCOMPARE(wake.value(kHelper), QStringLiteral("-rwxr-xr-x root/root"));
        const auto program = archiveEntries(m_deb, &ok);
        QVERIFY(ok);
        QVERIFY(program.contains(QStringLiteral("/usr/lib/zegarnik/zegarnik")));
        QVERIFY(!program.contains(kHelper));
        // Where the program looks for it: in the folder of its own executable.
        const QFileInfo command(installed(QStringLiteral("usr/bin/zegarnik")));
        const QFileInfo helper(QFileInfo(command.canonicalFilePath()).dir(),
                               QStringLiteral("zegarnik-wake"));
        QVERIFY2(helper.isFile() && helper.isExecutable(), qPrintable(helper.filePath()));
    }

    // The helper package's postinst at "configure", run against a stand-in setcap: it asks for
    // CAP_WAKE_ALARM on the installed helper, and when that is refused (a file system without
    // extended attributes) it says waking is off and lets the installation go on.
    void thePostinstGrantsTheWakePrivilege_data()
    {
        QTest::addColumn<int>("setcapStatus");
        QTest::addColumn<bool>("warns");
        QTest::newRow("granted") << 0 << false;
        QTest::newRow("refused") << 1 << true;
    }
    void thePostinstGrantsTheWakePrivilege()
    {
        QFETCH(int, setcapStatus);
        QFETCH(bool, warns);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        bool ok = false;
        const QString said =
            run(QStringLiteral("dpkg-deb"),
                {QStringLiteral("--control"), m_debs.value(QStringLiteral("zegarnik-wake")),
                 dir.filePath(QStringLiteral("control"))},
                &ok);
        QVERIFY2(ok, qPrintable(said));
        const QString postinst = dir.filePath(QStringLiteral("control/postinst"));
        QVERIFY(QFileInfo(postinst).isExecutable());
        QVERIFY(contents(postinst).startsWith("#!/bin/sh\n"));

        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
        QFile setcap(dir.filePath(QStringLiteral("bin/setcap")));
        QVERIFY(setcap.open(QIODevice::WriteOnly));
        setcap.write(QStringLiteral("#!/bin/sh\necho \"$@\" >>'%1'\nexit %2\n")
                         .arg(dir.filePath(QStringLiteral("calls")))
                         .arg(setcapStatus)
                         .toUtf8());
        setcap.close();
        QVERIFY(setcap.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           dir.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));
        process.setProcessEnvironment(environment);
        process.start(postinst, {QStringLiteral("configure"), QString()});
        QVERIFY(process.waitForFinished(kTimeoutMs));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(errors));
        QCOMPARE(contents(dir.filePath(QStringLiteral("calls"))),
                 QByteArray("cap_wake_alarm=ep ") + kHelper.toUtf8() + '\n');
        if (warns) {
            QVERIFY2(errors.contains(QStringLiteral("WARNING")) && errors.contains(kHelper) &&
                         errors.contains(QStringLiteral("is OFF")),
                     qPrintable(errors));
        } else {
            QVERIFY2(errors.isEmpty(), qPrintable(errors));
        }
    }

    void lintianFindsNothingWrong_data() { packageRows(); }
    // Debian's own checks of a package: no error and no warning.
    void lintianFindsNothingWrong()
    {
        QFETCH(QString, package);
        bool ok = false;
        const QString said = run(QStringLiteral("lintian"),
                                 {QStringLiteral("--no-cfg"), QStringLiteral("--fail-on=none"),
                                  QStringLiteral("--tag-display-limit=0"), m_debs.value(package)},
                                 &ok);
        QVERIFY2(ok, qPrintable(said));
        const QStringList found =
            said.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^[EW]: ")));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    void theDocumentsNameThePackage_data() { packageRows(); }
    // What Debian wants beside every package: the copyright in its machine-readable form, and
    // the changelog, whose newest entry is the version of both packages' one source.
    void theDocumentsNameThePackage()
    {
        QFETCH(QString, package);
        const QString doc = installed(QStringLiteral("usr/share/doc/%1/").arg(package));
        const QByteArray copyright = contents(doc + QStringLiteral("copyright"));
        QVERIFY(copyright.startsWith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        QVERIFY(copyright.contains("\nFiles: *\n"));
        bool ok = false;
        const QString changelog =
            run(QStringLiteral("gzip"),
                {QStringLiteral("-dc"), doc + QStringLiteral("changelog.Debian.gz")}, &ok);
        QVERIFY2(ok, qPrintable(changelog));
        QVERIFY2(changelog.startsWith(QStringLiteral("zegarnik (%1) ").arg(m_version)),
                 qPrintable(changelog));
    }

    // The manual page in English and in Polish, each read by man-db as `man zegarnik` finds it.
    void theManualPagesRead_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("whatis");
        QTest::newRow("en") << "usr/share/man/man1/zegarnik.1.gz"
                            << "zegarnik - weekly alarm clock with a Polish user interface";
        QTest::newRow("pl") << "usr/share/man/pl/man1/zegarnik.1.gz"
                            << "zegarnik - budzik tygodniowy z polskim interfejsem";
    }
    void theManualPagesRead()
    {
        QFETCH(QString, path);
        QFETCH(QString, whatis);
        bool ok = false;
        const QString said = run(QStringLiteral("lexgrog"), {installed(path)}, &ok);
        QVERIFY2(ok, qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral(": \"") + whatis + QLatin1Char('"')),
                 qPrintable(said));
    }

    // Software centres list the program from its AppStream file: valid, tied to the menu entry,
    // with the program's page and a screenshot on the same server, as the program builds them.
    void theMetainfoListsTheProgram()
    {
        const QString path =
            installed(QStringLiteral("usr/share/metainfo/pl.korvinex.zegarnik.metainfo.xml"));
        bool ok = false;
        const QString said =
            run(QStringLiteral("appstreamcli"),
                {QStringLiteral("validate"), QStringLiteral("--no-net"), path}, &ok);
        QVERIFY2(ok, qPrintable(said));

        const QByteArray xml = contents(path);
        const auto launchable =
            metainfoTexts(xml, QStringLiteral("component"), QStringLiteral("launchable"));
        QCOMPARE(launchable.value(0).second, QStringLiteral("zegarnik.desktop"));
        QVERIFY(QFileInfo::exists(
            installed(QStringLiteral("usr/share/applications/zegarnik.desktop"))));
        // Every description paragraph comes in English and in Polish.
        const auto paragraphs =
            metainfoTexts(xml, QStringLiteral("description"), QStringLiteral("p"));
        int english = 0;
        int polish = 0;
        for (const auto& [lang, text] : paragraphs) {
            QVERIFY(!text.trimmed().isEmpty());
            english += lang.isEmpty();
            polish += lang == QStringLiteral("pl");
        }
        QVERIFY(english > 0);
        QCOMPARE(polish, english);
        // The newest release, listed first, is the package's version.
        const auto releases = metainfoTexts(xml, QStringLiteral("releases"),
                                            QStringLiteral("release"), QStringLiteral("version"));
        QCOMPARE(releases.value(0).first, QStringLiteral("1.04"));

        const core::WebAddresses web(QStringLiteral(ZEGARNIK_SERVER_URL),
                                     QStringLiteral(ZEGARNIK_HOME_URL));
        const auto homepage =
            metainfoTexts(xml, QStringLiteral("component"), QStringLiteral("url"));
        QCOMPARE(homepage.size(), 1);
        QCOMPARE(QUrl(homepage.first().second), web.programPage());
        const auto images =
            metainfoTexts(xml, QStringLiteral("screenshot"), QStringLiteral("image"));
        QCOMPARE(images.size(), 1);
        const QUrl screenshot(images.first().second, QUrl::StrictMode);
        QVERIFY2(screenshot.isValid() && screenshot.path().endsWith(QStringLiteral(".png")),
                 qPrintable(images.first().second));
        // The same server as the program's page, in the folder of the program's own files.
        QCOMPARE(screenshot.adjusted(QUrl::RemovePath),
                 web.programPage().adjusted(QUrl::RemovePath | QUrl::RemoveQuery));
        QCOMPARE(screenshot.adjusted(QUrl::RemoveFilename),
                 web.versionFile().adjusted(QUrl::RemoveFilename));
    }

    void theProgramLiesBesideItsSound()
    {
        const QFileInfo command(installed(QStringLiteral("usr/bin/zegarnik")));
        QVERIFY(command.isSymLink());
        QCOMPARE(
            command.canonicalFilePath(),
            QFileInfo(installed(QStringLiteral("usr/lib/zegarnik/zegarnik"))).canonicalFilePath());
        QVERIFY(command.isExecutable());
        const QByteArray sound =
            contents(installed(QStringLiteral("usr/lib/zegarnik/alarm/01.mp3")));
        QVERIFY(!sound.isEmpty());
        QCOMPARE(sound, contents(source(QStringLiteral("data/alarm/01.mp3"))));
    }

    // The update check's libcurl module lies where the program opens it, beside the executable,
    // and opens with the libraries the package depends on.
    void theUpdateCheckModuleLiesBesideTheProgram()
    {
        QLibrary module(installed(QStringLiteral("usr/lib/zegarnik/zegarnik_fetch.so")));
        QVERIFY2(module.resolve("zegarnik_fetch_transfers"), qPrintable(module.errorString()));
    }

    void desktopEntries_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inMenu");
        QTest::newRow("menu") << "usr/share/applications/zegarnik.desktop" << true;
        QTest::newRow("autostart") << "etc/xdg/autostart/zegarnik.desktop" << false;
    }
    void desktopEntries()
    {
        QFETCH(QString, path);
        QFETCH(bool, inMenu);
        bool ok = false;
        const QString said = run(QStringLiteral("desktop-file-validate"), {installed(path)}, &ok);
        QVERIFY2(ok && said.isEmpty(), qPrintable(said));

        const auto keys = desktopEntry(installed(path));
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Zegarnik"));
        QVERIFY(keys.value(QStringLiteral("Comment")).startsWith(QStringLiteral("Budzik")));
        // The command the desktop runs is the installed one.
        QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("zegarnik"));
        QVERIFY(QFileInfo(installed(QStringLiteral("usr/bin/zegarnik"))).isExecutable());
        QCOMPARE(keys.value(QStringLiteral("Icon")), QStringLiteral("zegarnik"));
        if (inMenu) {
            const QStringList categories = keys.value(QStringLiteral("Categories"))
                                               .split(QLatin1Char(';'), Qt::SkipEmptyParts);
            QVERIFY(categories.contains(QStringLiteral("Utility")));
            QVERIFY(categories.contains(QStringLiteral("Clock")));
        }
    }

    void theIconResolvesInTheHicolorTheme_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("asset");
        QTest::addColumn<int>("size");
        QTest::newRow("16") << "16x16"
                            << "zegarnik-16.png" << 16;
        QTest::newRow("32") << "32x32"
                            << "zegarnik-32.png" << 32;
        QTest::newRow("48") << "48x48"
                            << "zegarnik-48.png" << 48;
        QTest::newRow("scalable") << "scalable"
                                  << "zegarnik.svg" << 0;
    }
    void theIconResolvesInTheHicolorTheme()
    {
        QFETCH(QString, folder);
        QFETCH(QString, asset);
        QFETCH(int, size);
        // Where an icon theme looks up "Icon=zegarnik": <data dir>/icons/hicolor/<size>/apps.
        const QString file = installed(QStringLiteral("usr/share/icons/hicolor/%1/apps/zegarnik.%2")
                                           .arg(folder, QFileInfo(asset).suffix()));
        QCOMPARE(contents(file), contents(source(QStringLiteral("data/icons/") + asset)));
        QImageReader reader(file);
        QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
        if (size > 0)
            QCOMPARE(reader.size(), QSize(size, size));
    }

    void theInstalledCopyRingsWithItsOwnSound()
    {
        Desktop desktop(m_x, installed(QStringLiteral("usr/bin/zegarnik")));
        UserProfile profile;
        QVERIFY(profile.isValid());
        std::unique_ptr<ProgramRun> program;
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 200, kTimeoutMs));
        const QDateTime wake = desktop.startRingingSoon(profile, QStringLiteral("Dźwięk zegarnika"),
                                                        QString(), program);
        QVERIFY2(wake.isValid(), qPrintable(program ? program->log() : QString()));
        QVERIFY2(desktop.hearRing(m_pulse, wake),
                 qPrintable(QStringLiteral("silent; the program said: ") + program->log()));
        QTest::qWait(500);
        const double rate =
            zeroCrossingsPerSecond(testsupport::loudPart(m_pulse.capturedPcm(), kHeardDbfs));
        QVERIFY2(rate > 4000,
                 qPrintable(QStringLiteral("not the beeps: %1 crossings a second").arg(rate)));

        // The window and the tray carry the program's icon.
        const auto windows = m_x.topLevels(program->pid(), kMainTitle, false);
        QCOMPARE(windows.size(), 1);
        const QList<QSize> sizes = m_x.iconSizes(windows.first());
        for (const int size : {16, 32, 48})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        QVERIFY(desktop.dockedIcon(*program) != 0);
        program->terminate();
    }

    // Both packages into this machine's own root, as a person installs them: the helper gets
    // CAP_WAKE_ALARM and nothing more; removing its package takes it away and leaves the alarm
    // clock installed. Both are purged afterwards, as the machine had neither.
    void installingTheWakePackageGrantsThePrivilege()
    {
        if (::geteuid() != 0)
            QSKIP("installs into this machine's root: needs root, as `make test` runs");
        for (const QString& package : m_debs.keys()) {
            const QString status = dpkgStatus(package);
            if (!status.isEmpty() && status != QStringLiteral("not-installed"))
                QSKIP(qPrintable(package + QStringLiteral(" is already on this machine (") +
                                 status + QStringLiteral("): left as it is")));
        }
        m_installedHere = true;
        bool ok = false;
        QString said =
            run(QStringLiteral("dpkg"),
                {QStringLiteral("--install"), m_deb, m_debs.value(QStringLiteral("zegarnik-wake"))},
                &ok);
        QVERIFY2(ok, qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("WARNING")), qPrintable(said));
        for (const QString& package : m_debs.keys())
            QCOMPARE(dpkgStatus(package), QStringLiteral("installed"));

        const QFileInfo command(QStringLiteral("/usr/bin/zegarnik"));
        QCOMPARE(
            QFileInfo(command.canonicalFilePath()).dir().filePath(QStringLiteral("zegarnik-wake")),
            kHelper);
        said = run(QStringLiteral("getcap"), {kHelper}, &ok);
        QVERIFY2(ok, qPrintable(said));
        QCOMPARE(said.trimmed(), kHelper + QStringLiteral(" cap_wake_alarm=ep"));

        said = run(QStringLiteral("dpkg"),
                   {QStringLiteral("--remove"), QStringLiteral("zegarnik-wake")}, &ok);
        QVERIFY2(ok, qPrintable(said));
        QVERIFY(!QFileInfo::exists(kHelper));
        QCOMPARE(dpkgStatus(QStringLiteral("zegarnik")), QStringLiteral("installed"));
        QVERIFY(QFileInfo(QStringLiteral("/usr/lib/zegarnik/zegarnik")).isExecutable());
    }

    void cleanupTestCase()
    {
        if (!m_installedHere)
            return;
        bool ok = false;
        const QString said = run(QStringLiteral("dpkg"),
                                 {QStringLiteral("--purge"), QStringLiteral("zegarnik-wake"),
                                  QStringLiteral("zegarnik")},
                                 &ok);
        QVERIFY2(ok, qPrintable(said));
        for (const QString& package : m_debs.keys()) {
            const QString status = dpkgStatus(package);
            QVERIFY2(status.isEmpty() || status == QStringLiteral("not-installed"),
                     qPrintable(package + QStringLiteral(" left ") + status));
        }
    }
};

ZEGARNIK_X_DISPLAY_TEST_MAIN(TestPackageE2E, QCoreApplication)

#include "tst_package_e2e.moc"
