// The note of raised output devices, as any bytes at its path would be read: whatever is kept
// must be an entry the program could have written, and what it writes it reads back the same.

#include "check.h"
#include "platform/sound/raisenote.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// The floor the program raises loudspeakers to.
constexpr pa_volume_t kFloor = PA_VOLUME_NORM * 70 / 100;

bool sameDevice(const RaisedDevice& a, const RaisedDevice& b)
{
    return a.sink == b.sink && a.hadMute == b.hadMute && a.setMute == b.setMute &&
           pa_cvolume_equal(&a.hadVolume, &b.hadVolume) &&
           pa_cvolume_equal(&a.setVolume, &b.setVolume);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<RaisedDevice> devices = raisedDevicesFromJson(text, kFloor);
    for (size_t i = 0; i < devices.size(); ++i) {
        FUZZ_CHECK(couldHaveWritten(devices[i], kFloor));
        FUZZ_CHECK(!devices[i].setMute);
        for (size_t j = 0; j < i; ++j)
            FUZZ_CHECK(devices[j].sink != devices[i].sink);
    }
    const std::vector<RaisedDevice> again =
        raisedDevicesFromJson(raisedDevicesToJson(devices), kFloor);
    FUZZ_CHECK(again.size() == devices.size());
    for (size_t i = 0; i < again.size() && i < devices.size(); ++i)
        FUZZ_CHECK(sameDevice(again[i], devices[i]));
    return 0;
}
