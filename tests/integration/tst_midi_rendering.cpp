#include "platform/impl/midirenderer.h"
#include "support/midifile.h"
#include "support/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

// MIDI files rendered to loud PCM through FluidSynth.
class TestMidiRendering final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes)
    {
        return writeTestFile(m_dir, name, bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFile::exists(midi::defaultSoundFont()), "the soundfont package is missing");
    }

    void melodyBecomesALoudWav()
    {
        const QString mid = write(QStringLiteral("melodia.mid"), makeMidiMelody());
        const QString wav = m_dir.filePath(QStringLiteral("melodia.wav"));
        QVERIFY(midi::renderToWav(mid, wav));

        QFile file(wav);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("RIFF"));
        QCOMPARE(bytes.mid(8, 4), QByteArray("WAVE"));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 24), 44100u);
        const quint32 dataBytes = qFromLittleEndian<quint32>(bytes.constData() + 40);
        QCOMPARE(qsizetype(dataBytes), bytes.size() - 44);
        // Eight half-second notes and the tail: about four to eight seconds.
        const double seconds = dataBytes / (44100.0 * 4);
        QVERIFY2(seconds > 3.5 && seconds < 9, qPrintable(QString::number(seconds)));

        const auto* pcm = reinterpret_cast<const qint16*>(bytes.constData() + 44);
        const qsizetype count = dataBytes / 2;
        double peak = 0, squares = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const double v = qFromLittleEndian(pcm[i]) / 32768.0;
            peak = std::max(peak, std::abs(v));
            squares += v * v;
        }
        const double peakDb = 20 * std::log10(peak);
        const double rmsDb = 10 * std::log10(squares / double(count));
        QVERIFY2(peakDb > -1.5 && peakDb < -0.5, qPrintable(QString::number(peakDb)));
        QVERIFY2(rmsDb > -25, qPrintable(QString::number(rmsDb)));
    }

    void unplayableFilesGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("random bytes") << QByteArray::fromHex("00ff13371234abcdef0102030405060708");
        QTest::newRow("header only") << QByteArray::fromHex("4d546864000000060000000101e0");
        QTest::newRow("truncated track") << makeMidiMelody().left(40);
        QTest::newRow("no notes") << makeMidiMelody(0);
    }
    void unplayableFilesGiveNothing()
    {
        QFETCH(QByteArray, bytes);
        const QString mid = write(QStringLiteral("zly.mid"), bytes);
        const QString wav = m_dir.filePath(QStringLiteral("zly.wav"));
        QFile::remove(wav);
        QVERIFY(!midi::renderToWav(mid, wav));
        QVERIFY(!QFile::exists(wav));
    }

    void missingSoundFontGivesNothing()
    {
        const QString mid = write(QStringLiteral("a.mid"), makeMidiMelody(2));
        QVERIFY(!midi::renderToWav(mid, m_dir.filePath(QStringLiteral("a.wav")),
                                   m_dir.filePath(QStringLiteral("brak.sf2"))));
    }

    void cacheNameFollowsTheContent()
    {
        const QString mid = write(QStringLiteral("b.mid"), makeMidiMelody(2));
        const QString first = midi::cachedRenderingPath(mid);
        QCOMPARE(midi::cachedRenderingPath(mid), first);
        write(QStringLiteral("b.mid"), makeMidiMelody(3));
        QVERIFY(midi::cachedRenderingPath(mid) != first);
        QVERIFY(midi::isMidiPath(QStringLiteral("/x/Melodia.MID")));
        QVERIFY(midi::isMidiPath(QStringLiteral("/x/a.midi")));
        QVERIFY(!midi::isMidiPath(QStringLiteral("/x/mid.mp3")));
    }
};

QTEST_GUILESS_MAIN(TestMidiRendering)
#include "tst_midi_rendering.moc"
