#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QtGlobal>

#include <optional>

namespace testsupport {

// The seed of a test that draws at random: ZEGARNIK_TEST_SEED when set, so a failure can be
// replayed, else a new one. Printed either way, since a failure is worth little without it.
// Nothing when the variable holds no number: the test must not run on another seed unnoticed.
inline std::optional<quint32> testSeed()
{
    const QByteArray given = qgetenv("ZEGARNIK_TEST_SEED");
    quint32 seed = 0;
    if (given.isEmpty()) {
        seed = QRandomGenerator::system()->generate();
    } else {
        bool ok = false;
        seed = given.trimmed().toUInt(&ok, 0);
        if (!ok) {
            qWarning("ZEGARNIK_TEST_SEED=%s is not a 32-bit number", given.constData());
            return std::nullopt;
        }
    }
    qInfo("random seed %u: ZEGARNIK_TEST_SEED=%u replays it", seed, seed);
    return seed;
}

} // namespace testsupport
