#pragma once

#include "platform/connectivity.h"

// Answers each question from the event loop with `connected`, or, while holding, only when the
// test calls answer().
class FakeConnectivity final : public platform::Connectivity
{
    Q_OBJECT

public:
    quint64 askConnected() override
    {
        const auto question = quint64(++queries);
        if (!holding) {
            QMetaObject::invokeMethod(
                this, [this, question] { Q_EMIT answered(question, connected); },
                Qt::QueuedConnection);
        }
        return question;
    }

    // Answers question number question (1 for the first one asked).
    void answer(quint64 question, bool up) { Q_EMIT answered(question, up); }

    bool connected = true;
    bool holding = false;
    int queries = 0;
};
