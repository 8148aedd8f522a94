#pragma once

// Which accounts zegarnik-wake serves. Plain C++ on libc's types alone, for the helper and its
// table test.

#include <sys/types.h>

namespace wake {

// Debian's accounts of the system and its services.
inline constexpr uid_t kFirstSystemUid = 1;
inline constexpr uid_t kLastSystemUid = 999;
// systemd's dynamic users, made for one service's run (DynamicUser=).
inline constexpr uid_t kFirstDynamicUid = 61184;
inline constexpr uid_t kLastDynamicUid = 65519;
inline constexpr uid_t kNobodyUid = 65534;
// The 16-bit -1, which some interfaces still take for "no account".
inline constexpr uid_t kNoAccount16Uid = 65535;

// None of these runs a desktop, so none has a reason to wake the computer. Served are root (the
// tests and CI run as root), people's accounts from 1000 up, systemd-homed users (60001 to
// 60513), and the accounts of a network directory above 65535.
constexpr bool isSystemAccount(uid_t uid)
{
    return (uid >= kFirstSystemUid && uid <= kLastSystemUid) ||
           (uid >= kFirstDynamicUid && uid <= kLastDynamicUid) || uid == kNobodyUid ||
           uid == kNoAccount16Uid;
}

} // namespace wake
