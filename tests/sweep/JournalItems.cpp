/*
 * Builds numbered phone call items in two forms: addFullItem writes item n into a store folder as
 * a message with properties and recipients, and fullRecord returns a record of sixteen numbered
 * fields. Both take their start from itemStart, so equal numbers mean equal instants. The record's
 * date and time are UTC, which matches local time only in a zone without offset, so
 * useZoneWithoutOffset has to be in force wherever local times are compared with them.
 */
#include "JournalItems.h"

#include <win32_testing.h>

namespace sweep {
namespace {

namespace admin = kqmapi::admin;

// Property sets for the named properties below. A number such as 0x8706 identifies a property only
// together with its set; namedTag turns the pair into a tag for the given store.
constexpr GUID guidLog = {0x0006200A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID guidCommon = {0x00062008, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

} // namespace

std::string itemSubject(int n) {
    return "Call " + std::to_string(n);
}

// Items start on whole minutes, one day apart from 2024-01-01 12:00 UTC (zone of the tests: UTC).
FILETIME itemStart(int n) {
    FILETIME ft = admin::fileTime(2024, 1, 1, 12, 0);
    // Added in 64 bits so that a carry out of the low half reaches the high one. A day is
    // 864000000000 ticks: n = 31 gives 2024-02-01 12:00.
    const std::uint64_t ticks = admin::fileTicks(ft) + static_cast<std::uint64_t>(n) * 864000000000ULL;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

admin::Binary addFullItem(admin::Store& store, admin::Folder& folder, int n, std::size_t cbBody) {
    FILETIME end = itemStart(n);
    // A minute is 600000000 ticks, so item 0 ends at 12:45. The 45 must agree with the duration
    // stored under 0x8707.
    const std::uint64_t endTicks = admin::fileTicks(end) + 45ULL * 600000000ULL;
    end.dwLowDateTime = static_cast<DWORD>(endTicks);
    end.dwHighDateTime = static_cast<DWORD>(endTicks >> 32);
    const admin::Props props = {
        {PR_MESSAGE_CLASS, "IPM.Activity"},
        {PR_SUBJECT, itemSubject(n)},
        {PR_BODY, std::string(cbBody, static_cast<char>('a' + n % 26))},
        {PR_SENSITIVITY, 2},
        {PR_PRIORITY, 1},
        {store.namedTag(guidCommon, 0x8535, PT_STRING8), "Billing " + std::to_string(n)},
        {store.namedTag(guidCommon, 0x8534, PT_STRING8), std::to_string(n) + " km"},
        {store.namedTag(guidCommon, 0x8539, PT_MV_STRING8), admin::Strings{"Acme", "Globex"}},
        {store.namedTag(PS_PUBLIC_STRINGS, "Keywords", PT_MV_STRING8), admin::Strings{"red", "blue"}},
        {store.namedTag(guidLog, 0x8706, PT_SYSTIME), itemStart(n)},
        {store.namedTag(guidLog, 0x8708, PT_SYSTIME), end},
        {store.namedTag(guidLog, 0x8707, PT_LONG), 45},
        {store.namedTag(guidLog, 0x8700, PT_STRING8), "Phone call"},
        {store.namedTag(guidLog, 0x8712, PT_STRING8), "Phone call"},
    };
    return folder.addMessage(props, {admin::recipient("Ann", "ann@example.com"),
                                     admin::recipient("Bob", "bob@example.com", "EX"),
                                     admin::recipient("Cy", "cy@example.com", "SMTP", MAPI_CC)});
}

// Only the subject, the body text and the date vary between records. The time is 12:00 for every
// n, since items are whole days apart.
convhost::Record fullRecord(const std::string& subject, int n) {
    using convhost::FieldValue;
    const FILETIME start = itemStart(n);
    SYSTEMTIME st = {};
    FileTimeToSystemTime(&start, &st);
    const DateValueDef date = {static_cast<std::int16_t>(st.wYear), static_cast<std::int16_t>(st.wMonth),
                               static_cast<std::int16_t>(st.wDay)};
    // Seconds can be a plain 0 because items start on whole minutes.
    const TimeValueDef time = {static_cast<std::int16_t>(st.wHour), static_cast<std::int16_t>(st.wMinute), 0};
    return {{
        FieldValue::text(1, "The body of " + subject),
        FieldValue::text(2, "Billing"),
        FieldValue::packedList(3, {"red", "blue"}),
        FieldValue::text(4, "Acme; Globex"),
        FieldValue::number(5, 45),
        FieldValue::text(6, "12 km"),
        FieldValue::flag(7, true),
        FieldValue::date(8, date),
        FieldValue::time(9, time),
        FieldValue::text(10, subject),
        FieldValue::text(11, "Phone call"),
        FieldValue::text(12, "ann@example.com;bob@example.com"),
        FieldValue::text(13, "SMTP;EX"),
        FieldValue::text(14, "Ann;Bob"),
        FieldValue::text(15, "Confidential"),
        FieldValue::text(16, "High"),
    }};
}

// An all-zero record has bias 0 and no switch months, so local time equals UTC all year.
void useZoneWithoutOffset() {
    win32test::setTimeZoneInformation(TIME_ZONE_INFORMATION{}, TIME_ZONE_ID_UNKNOWN);
}

} // namespace sweep
