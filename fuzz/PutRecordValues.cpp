// The values a host hands putRecordKRM: for every field, present or not, bytes of any length and a value
// length that may say anything (past the data, negative, zero), with categories as a packed list that
// may lack its closing zero, through CONVHOST.DLL's module, with each duplicate setting, through MAPI or
// the host's message service. Every record is written whole or not at all, the answer is 0, and nothing
// the provider handed out is left over.
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <kqmapi_admin.h>
#include <win32_testing.h>

#include "FuzzSupport.h"
#include "ProviderLeaks.h"
#include "abi/DateTimeValues.h"
#include "convhost/Host.h"

namespace {

namespace admin = kqmapi::admin;

constexpr std::int16_t FIELD_CATEGORIES = 3;
constexpr std::int16_t FIELD_DURATION = 5;
constexpr std::int16_t FIELD_PRIVATE = 7;
constexpr std::int16_t FIELD_START_DATE = 8;
constexpr std::int16_t FIELD_START_TIME = 9;
constexpr std::int16_t FIELD_SUBJECT = 10;
constexpr std::int16_t aDupModes[] = {0, 1, 3};
constexpr GUID guidLog = {0x0006200A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct World {
    convhost::Module module;
    std::unique_ptr<convhost::Session> session;
    std::string journalHex;
};

World& world() {
    static World* made = [] {
        auto* w = new World; // lives as long as the process
        w->session = std::make_unique<convhost::Session>();
        w->journalHex = fuzz::hexOf(admin::defaultStore().folder("Journal").entryId());
        return w;
    }();
    return *made;
}

// One field's value as the host holds it: a buffer of exactly the size the host's contract gives the
// kind (a text up to its zero, a packed list as long as its bytes, a date or time 6 bytes, a duration 4,
// a flag 1), so that reading past it is caught, and the length the host claims.
struct HostValue {
    bool bPresent = false;
    std::vector<char> buffer;
    FieldValueDef def{};
};

std::size_t fixedSize(std::int16_t nFieldNo) {
    switch (nFieldNo) {
    case FIELD_START_DATE:
        return DATE_VALUE_LENGTH;
    case FIELD_START_TIME:
        return TIME_VALUE_LENGTH;
    case FIELD_DURATION:
        return DURATION_VALUE_LENGTH;
    case FIELD_PRIVATE:
        return 1;
    default:
        return 0;
    }
}

HostValue takeValue(fuzz::Input& in, std::int16_t nFieldNo) {
    HostValue value;
    const std::uint8_t bFlags = in.byte();
    value.bPresent = bFlags & 1;
    if (!value.bPresent)
        return value;
    const std::string_view bytes = in.bytes(in.byte());
    const std::int32_t lClaim =
        (bFlags & 2) ? in.take<std::int32_t>() : static_cast<std::int32_t>(bytes.size());
    value.buffer.assign(bytes.begin(), bytes.end());
    if (const std::size_t cb = fixedSize(nFieldNo); cb > 0)
        value.buffer.resize(cb, '\0');
    else if (nFieldNo != FIELD_CATEGORIES)
        value.buffer.push_back('\0'); // a text ends in its zero, whatever its length says
    std::int32_t lLength = lClaim;
    // A list longer than its buffer would be the host's lie, which no callee can see; any other goes.
    if (nFieldNo == FIELD_CATEGORIES && lLength > 0)
        lLength = static_cast<std::int32_t>(static_cast<std::uint32_t>(lLength) % (value.buffer.size() + 1));
    value.def.lLength = lLength;
    value.def.lpValue = value.buffer.empty() ? nullptr : value.buffer.data();
    return value;
}

std::array<HostValue, FIELD_COUNT + 1> values; // by field number; the callback answers from them

std::int16_t KRM_CALL getField(const FieldValueDef** lppValue, std::int16_t nFieldNo, std::int32_t,
                               std::int32_t) {
    FUZZ_CHECK(lppValue != nullptr && nFieldNo >= 1 && nFieldNo <= FIELD_COUNT);
    if (!values[nFieldNo].bPresent)
        return KRM_NO_FIELD_VALUE;
    *lppValue = &values[nFieldNo].def;
    return KRM_OK;
}

// An item with the record's subject and start (the zone has no offset, and the stored start has whole
// minutes), so that skip and replace find what they compare with.
void addEqualItem() {
    admin::Store store = admin::defaultStore();
    const HostValue& subject = values[FIELD_SUBJECT];
    admin::Props props = {{PR_MESSAGE_CLASS, "IPM.Activity"},
                          {PR_SUBJECT, subject.bPresent ? subject.buffer.data() : ""}};
    DateValueDef date{};
    TimeValueDef time{};
    if (values[FIELD_START_DATE].bPresent)
        std::memcpy(&date, values[FIELD_START_DATE].buffer.data(), sizeof date);
    if (values[FIELD_START_TIME].bPresent)
        std::memcpy(&time, values[FIELD_START_TIME].buffer.data(), sizeof time);
    const SYSTEMTIME st = {
        static_cast<WORD>(date.nYear), static_cast<WORD>(date.nMonth),  0, static_cast<WORD>(date.nDay),
        static_cast<WORD>(time.nHour), static_cast<WORD>(time.nMinute), 0, 0};
    FILETIME ft{};
    if (SystemTimeToFileTime(&st, &ft))
        props.push_back({store.namedTag(guidLog, 0x8706, PT_SYSTIME), ft});
    store.folder("Journal").addMessage(props);
}

std::vector<admin::MessageData> allItems() {
    admin::Store store = admin::defaultStore();
    std::vector<admin::MessageData> items = store.folder("Journal").messages();
    for (admin::MessageData& m : store.wastebasket().messages())
        items.push_back(std::move(m));
    return items;
}

// Back to an empty journal, so that every input starts alike.
void emptyJournal() {
    admin::Store store = admin::defaultStore();
    for (admin::Folder folder : {store.folder("Journal"), store.wastebasket()})
        for (const admin::MessageData& m : folder.messages())
            folder.deleteMessage(m.entryId);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win32test::setMessageBoxEcho(false);
    win32test::setTimeZoneInformation(TIME_ZONE_INFORMATION{}, TIME_ZONE_ID_UNKNOWN);
    (void)world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t bMode = in.byte();
    const std::int16_t nDupMode = aDupModes[(bMode & 3) % 3];
    const bool bService = bMode & 4;
    const bool bEqualItem = bMode & 8;
    for (std::int16_t n = 1; n <= FIELD_COUNT; ++n)
        values[n] = takeValue(in, n);

    if (bEqualItem)
        addEqualItem();
    const std::size_t nBefore = allItems().size();
    const fuzz::ProviderBaseline baseline;
    {
        convhost::ConversionOptions options;
        options.session = world().session->get();
        options.messageService = bService;
        convhost::Conversion conversion(world().module, options);
        FUZZ_CHECK(conversion.initResult() == KRM_OK);
        FUZZ_CHECK(conversion.putMapInfo(nDupMode) == KRM_OK);
        FUZZ_CHECK(conversion.open(bService ? world().journalHex : "Mailbox\\Journal") == KRM_OK);
        const KRMRESULT nPut =
            world().module.entry().putRecord(&conversion.instance(), reinterpret_cast<void*>(&getField));
        FUZZ_CHECK(nPut == KRM_OK);
        FUZZ_CHECK(convhost::reports().empty());
        FUZZ_CHECK(conversion.close() == KRM_OK);
        FUZZ_CHECK(conversion.terminate() == KRM_OK);
    }
    baseline.check();
    // Nothing half-written: the record is one new item or none, and a new item bears its subject.
    const std::vector<admin::MessageData> after = allItems();
    FUZZ_CHECK(after.size() == nBefore || after.size() == nBefore + 1);
    const HostValue& subject = values[FIELD_SUBJECT];
    for (const admin::MessageData& m : after) {
        FUZZ_CHECK(m.has(PR_SUBJECT));
        if (m.text(PR_MESSAGE_CLASS) == "IPM.Activity" && after.size() > nBefore)
            FUZZ_CHECK(!subject.bPresent || m.text(PR_SUBJECT) == std::string(subject.buffer.data()));
    }
    convhost::clearReports();
    emptyJournal();
    return 0;
}
