#pragma once

#include "platform/random.h"

#include <QRandomGenerator>

// Seeded from the system's entropy, so two starts within the same second differ too.
class QtRandom final : public platform::RandomSource
{
public:
    QtRandom() : m_generator(QRandomGenerator::system()->generate()) {}
    double next() override { return m_generator.generateDouble(); }

private:
    QRandomGenerator m_generator;
};
