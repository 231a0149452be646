/*
 * Maps a property LID to the GUID of the set that qualifies it: two single LIDs are tested first,
 * then the 0x8000 to 0x8FFF range goes through a table, then come the address LIDs, and PS_MAPI
 * takes whatever is left. The pointers returned refer to constants with static storage, so callers
 * never free them.
 */
#include "JrnlPropSets.h"

#include <kqmapi.h>

namespace {

// {000620xx-0000-0000-C000-000000000046}, the form of most of the sets below.
constexpr GUID setOf(DWORD dwData1) {
    return {dwData1, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}

constexpr GUID guidMeeting = {0x6ED8DA90, 0x450B, 0x101B, {0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05}};
constexpr GUID guidAddress = setOf(0x00062004);
constexpr GUID guidTask = setOf(0x00062003);
constexpr GUID guidAppointment = setOf(0x00062002);
constexpr GUID guid83 = setOf(0x00062006);
constexpr GUID guid84 = setOf(0x00062005);
constexpr GUID guidCommon = setOf(0x00062008);
constexpr GUID guid86 = setOf(0x00062009);
constexpr GUID guidLog = setOf(0x0006200A);
constexpr GUID guid88 = setOf(0x0006200B);
constexpr GUID guidNote = setOf(0x0006200E);
constexpr GUID guid8D = setOf(0x00062013);
constexpr GUID guid8F = setOf(0x00062014);

// For LIDs 0x8000 to 0x8FFF, by the upper byte; null where PS_MAPI applies.
constexpr const GUID* aUpperByteSets[16] = {
    &guidAddress, &guidTask, &guidAppointment, &guid83,   &guid84,      &guidCommon, &guid86, &guidLog,
    &guid88,      nullptr,   nullptr,          &guidNote, &guidMeeting, &guid8D,     nullptr, &guid8F,
};

} // namespace

const GUID* propSetOfLid(LONG lLid) {
    if (lLid == 0x0003 || lLid == 0x000C)
        return &guidMeeting;
    if (lLid >= 0x8000 && lLid <= 0x8FFF) {
        // Bits 8 to 11 pick the slot: 0x8501 gives 0x85, masked to 5, which is guidCommon; 0x8901
        // gives slot 9, a null, and so PS_MAPI.
        const GUID* lpSet = aUpperByteSets[(lLid >> 8) & 0x0F];
        return lpSet != nullptr ? lpSet : &PS_MAPI;
    }
    if ((lLid >= 0x3A00 && lLid < 0x3BFF) || lLid == 0x3001)
        return &guidAddress;
    return &PS_MAPI;
}

const GUID* propSetOfStrings() {
    return &PS_PUBLIC_STRINGS;
}
