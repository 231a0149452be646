// A conversion on the host's own session over the default store's journal, with the worked example's zone,
// for tests that write records and read them back through CONVHOST.DLL.
#pragma once

#include <memory>

#include "ExampleZone.h"
#include "HostFixture.h"

namespace hosttest {

namespace admin = kqmapi::admin;
namespace faults = kqmapi::faults;

class JournalConversionTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // The zone is captured by initializeKRM.
        win32test::setTimeZoneInformation(exampleZone(), TIME_ZONE_ID_DAYLIGHT);
        session = std::make_unique<convhost::Session>();
        store = std::make_unique<admin::Store>(admin::defaultStore());
    }
    void TearDown() override {
        conversion.reset();
        session.reset();
        HostTest::TearDown();
    }

    // Opens the journal by path, or by its identifier through the host's message service.
    void open(bool bService = false) {
        conversion = std::make_unique<convhost::Conversion>(
            module(), convhost::ConversionOptions{session->get(), bService});
        ASSERT_EQ(conversion->initResult(), KRM_OK);
        ASSERT_EQ(conversion->open(bService ? hexOf(journal().entryId()) : "Mailbox\\Journal"), KRM_OK);
    }

    // Closes and opens again: the folder counts its rows when it opens.
    void reopen() {
        ASSERT_EQ(conversion->close(), KRM_OK);
        ASSERT_EQ(conversion->open("Mailbox\\Journal"), KRM_OK);
    }

    admin::Folder journal() const { return store->folder("Journal"); }
    ULONG logTag(LONG lid, ULONG type) { return store->namedTag(guidLog, lid, type); }

    static std::string hexOf(admin::Binary bytes) {
        std::string hex(bytes.size() * 2 + 1, '\0');
        HexFromBin(bytes.data(), static_cast<int>(bytes.size()), hex.data());
        hex.resize(bytes.size() * 2);
        return hex;
    }

    // Property set of the journal's own named properties.
    static constexpr GUID guidLog = {0x0006200A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    std::unique_ptr<convhost::Session> session;
    std::unique_ptr<admin::Store> store;
    std::unique_ptr<convhost::Conversion> conversion;
};

// Field values of a record, by field number.
inline convhost::FieldValue startDate(short y, short m, short d) {
    return convhost::FieldValue::date(8, DateValueDef{y, m, d});
}
inline convhost::FieldValue startTime(short h, short m, short s = 0) {
    return convhost::FieldValue::time(9, TimeValueDef{h, m, s});
}
inline convhost::FieldValue duration(std::int32_t lMinutes) {
    return convhost::FieldValue::number(5, lMinutes);
}
inline convhost::FieldValue text(short nFieldNo, const std::string& value) {
    return convhost::FieldValue::text(nFieldNo, value);
}

} // namespace hosttest
