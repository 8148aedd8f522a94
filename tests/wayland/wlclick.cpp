// Clicks like a mouse on a Wayland compositor that offers wlroots' virtual pointer (sway): a
// headless compositor has no pointer of its own, so each click brings one for its duration.
//   wlclick X Y WIDTH HEIGHT [COUNT [BUTTON]]
// X and Y are in the compositor's layout, WIDTH x HEIGHT its size; BUTTON 1 is the left, 3 the
// right one.

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

struct Globals
{
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener{global, globalRemove};

uint32_t nowMs()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT [COUNT [BUTTON]]\n", argv[0]);
        return 2;
    }
    const auto x = uint32_t(std::atoi(argv[1]));
    const auto y = uint32_t(std::atoi(argv[2]));
    const auto width = uint32_t(std::atoi(argv[3]));
    const auto height = uint32_t(std::atoi(argv[4]));
    const int count = argc > 5 ? std::atoi(argv[5]) : 1;
    const int button = argc > 6 ? std::atoi(argv[6]) : 1;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wlclick: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.seat || !globals.manager) {
        std::fprintf(stderr, "wlclick: the compositor offers no virtual pointer\n");
        return 1;
    }
    auto* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
    wl_display_roundtrip(display);
    // The seat gains a pointer: its clients bind theirs before anything moves.
    pause(300);
    zwlr_virtual_pointer_v1_motion_absolute(pointer, nowMs(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    pause(100);
    const uint32_t code = button == 3 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : BTN_LEFT;
    for (int i = 0; i < count; ++i) {
        zwlr_virtual_pointer_v1_button(pointer, nowMs(), code, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        pause(30);
        zwlr_virtual_pointer_v1_button(pointer, nowMs(), code, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        pause(60);
    }
    // Long enough for the clients to take the click before the pointer goes again.
    pause(200);
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
