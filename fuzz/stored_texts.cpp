// The texts the settings file and the version file hand to the program, one input at a time:
// each reader must take any text without a crash or undefined behaviour, and keep its rules.

#include "check.h"
#include "core/alarm.h"
#include "core/appinfo.h"
#include "core/dayslot.h"
#include "core/settingskeys.h"
#include "core/version.h"
#include "core/waketimefields.h"

#include <QRegularExpression>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// The first byte picks how the rest becomes a text: as the settings file's UTF-8 (invalid
// sequences and all) or as raw UTF-16 code units, lone surrogates included.
QString textOf(const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};
    const auto* rest = reinterpret_cast<const char*>(data + 1);
    const auto restSize = qsizetype(size - 1);
    if (data[0] & 1)
        return QString::fromUtf8(rest, restSize);
    return QString(reinterpret_cast<const QChar*>(rest), restSize / 2);
}

void wakeTime(const QString& text)
{
    const bool valid = core::isValidWakeTime(text);
    const QString kept = core::normalisedWakeTime(text);
    // Valid texts and the placeholder stay as they are; everything else becomes midnight.
    FUZZ_CHECK((kept == text) == (valid || text == core::kWakeTimePlaceholder));
    FUZZ_CHECK(kept == text || kept == core::zeroTimeText());
    FUZZ_CHECK(core::normalisedWakeTime(kept) == kept);
    // Only the digits 0-9 count as digits: other scripts' digits would read as 0 and let any
    // hour through.
    if (valid) {
        for (const QChar c : text)
            FUZZ_CHECK(!c.isDigit() || (c >= u'0' && c <= u'9'));
    }
    // The editor makes a valid time of whatever the day held.
    const QString edited = core::editedWakeTime(core::splitWakeTime(text));
    FUZZ_CHECK(core::isValidWakeTime(edited));
}

void twoDigits(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^-?[0-9]{2,}$"));
    const QString formatted = core::formatTwoDigits(text);
    FUZZ_CHECK(formatted == text || number.match(formatted).hasMatch());
}

void daySwitch(const QString& text)
{
    const qint32 code = core::parseSwitchCode(text);
    // What the program writes it reads back the same.
    FUZZ_CHECK(core::parseSwitchCode(QString::number(code)) == code);
}

void view(const QString& text)
{
    const auto value = core::keys::parseView(text);
    FUZZ_CHECK(!value || (*value >= 0 && *value <= 2));
    if (value)
        FUZZ_CHECK(core::keys::parseView(QString::number(*value)) == value);
}

void minutes(const QString& text)
{
    const QString kept = core::sanitisedMinutes(text);
    bool ok = false;
    const int value = kept.toInt(&ok);
    FUZZ_CHECK(ok && value >= 1 && value <= 99);
}

void versions(const QString& text)
{
    const auto against = core::compareVersions(text, core::kVersion);
    const auto back = core::compareVersions(core::kVersion, text);
    FUZZ_CHECK(against.has_value() == back.has_value());
    if (against) {
        FUZZ_CHECK(*against == -*back);
        FUZZ_CHECK(core::compareVersions(text, text) == 0);
    }
    // Split in two at a bar: the order of any two numbers is antisymmetric as well.
    const qsizetype bar = text.indexOf(u'|');
    if (bar < 0)
        return;
    const QString a = text.left(bar);
    const QString b = text.mid(bar + 1);
    const auto ab = core::compareVersions(a, b);
    const auto ba = core::compareVersions(b, a);
    FUZZ_CHECK(ab.has_value() == ba.has_value());
    if (ab)
        FUZZ_CHECK(*ab == -*ba);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = textOf(data, size);
    wakeTime(text);
    twoDigits(text);
    daySwitch(text);
    view(text);
    minutes(text);
    versions(text);
    // The wake time box keeps eight characters; its beginning must obey the same rules.
    wakeTime(text.left(core::kWakeTimeMaxLength));
    return 0;
}
