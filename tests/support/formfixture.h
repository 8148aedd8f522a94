#pragma once

#include "fakes/services.h"
#include "ui/form1.h"

#include <QDateTime>
#include <QMap>

#include <functional>
#include <memory>

// The control named name among parent's descendants; a test whose control is missing stops.
template <typename T> T* child(const QObject& parent, const char* name)
{
    auto* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// The seven wake times of a stored week, every day at time.
inline QMap<QString, QString> weekAt(const QString& time)
{
    QMap<QString, QString> stored;
    for (int day = 1; day <= 7; ++day)
        stored.insert(QStringLiteral("dzien%1").arg(day), time);
    return stored;
}

// The main window on fake services: the store filled and the clock set first, then the window
// made, loaded and shown, as the program starts. `real` swaps some fakes for real services, which
// must outlive the fixture.
struct FormFixture
{
    FakeServices fakes;
    std::unique_ptr<Form1> form;

    explicit FormFixture(const QMap<QString, QString>& stored = {}, const QDateTime& now = {},
                         const std::function<void(Services&)>& real = {})
    {
        for (auto it = stored.begin(); it != stored.end(); ++it)
            fakes.store.write(it.key(), it.value());
        if (now.isValid())
            fakes.clock.set(now);
        Services services = fakes.services();
        if (real)
            real(services);
        form = std::make_unique<Form1>(services);
        if (!form->load())
            qFatal("load failed");
        form->show();
    }

    template <typename T> T* child(const char* name) const { return ::child<T>(*form, name); }
};
