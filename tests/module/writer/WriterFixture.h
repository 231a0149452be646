// The journal folder of the default store opened by path, an item bound to it, the example zone, the
// session's address book, and a host record that answers the writer's field callback.
#pragma once

#include "ItemFixture.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ExampleZone.h"
#include "FieldMap.h"
#include "JrnlWriter.h"
#include "JrnlZone.h"
#include "KQJRNLModule.h"
#include "abi/HostRecords.h"

namespace writertest {

using namespace storetest;

// A UTC instant in FILETIME ticks.
inline std::uint64_t utc(int y, int mo, int d, int h = 0, int mi = 0) {
    return admin::fileTicks(admin::fileTime(y, mo, d, h, mi));
}

// One record as the host answers for it: field number to the bytes its value points to.
class HostRecord {
public:
    HostRecord& text(short nFieldNo, const std::string& value) {
        return put(nFieldNo, value.c_str(), value.size() + 1);
    }
    HostRecord& date(short nYear, short nMonth, short nDay) {
        const DateValueDef value{nYear, nMonth, nDay};
        return put(FIELD_START_DATE, &value, sizeof(value));
    }
    HostRecord& time(short nHour, short nMinute, short nSecond = 0) {
        const TimeValueDef value{nHour, nMinute, nSecond};
        return put(FIELD_START_TIME, &value, sizeof(value));
    }
    HostRecord& duration(std::int32_t lMinutes) { return put(FIELD_DURATION, &lMinutes, sizeof(lMinutes)); }
    HostRecord& flag(short nFieldNo, std::uint8_t bValue) { return put(nFieldNo, &bValue, 1); }
    HostRecord& list(short nFieldNo, const std::vector<std::string>& items) {
        std::vector<char> bytes;
        for (const std::string& item : items)
            bytes.insert(bytes.end(), item.c_str(), item.c_str() + item.size() + 1);
        bytes.push_back('\0');
        return put(nFieldNo, bytes.data(), bytes.size());
    }

    // The field numbers asked for, in order.
    std::vector<short> asked;

    static std::int16_t KRM_CALL getField(const FieldValueDef** lppValue, std::int16_t nFieldNo, std::int32_t,
                                          std::int32_t) {
        HostRecord& self = *lpCurrent;
        self.asked.push_back(nFieldNo);
        auto found = self.values.find(nFieldNo);
        if (found == self.values.end())
            return KRM_NO_FIELD_VALUE;
        found->second.def.lLength = static_cast<std::int32_t>(found->second.bytes.size());
        found->second.def.lpValue = found->second.bytes.data();
        *lppValue = &found->second.def;
        return KRM_OK;
    }

    static inline HostRecord* lpCurrent = nullptr;

private:
    struct Value {
        std::vector<std::uint8_t> bytes;
        FieldValueDef def{};
    };
    HostRecord& put(short nFieldNo, const void* lpData, std::size_t cb) {
        const auto* p = static_cast<const std::uint8_t*>(lpData);
        values[nFieldNo].bytes.assign(p, p + cb);
        return *this;
    }
    std::map<short, Value> values;
};

class WriterTest : public ItemTestBase {
protected:
    void SetUp() override {
        ItemTestBase::SetUp();
        setZoneRecord(exampleZone());
        // The string table is the test program's own, as the module's is the module's.
        startModule(GetModuleHandleA(nullptr));
        LPADRBOOK lpAddrBook = nullptr;
        ASSERT_EQ(lpSession->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &lpAddrBook), S_OK);
        setAddressBook(lpAddrBook);
        openAndBind();
        faults::resetCounters();
    }

    void closeAll() override {
        ItemTestBase::closeAll();
        if (LPADRBOOK lpAddrBook = getAddressBook())
            lpAddrBook->Release();
        setAddressBook(nullptr);
    }

    // Writes the record through writeRecord with the duplicate setting.
    SHORT write(HostRecord& record, SHORT nDupMode = DUP_ADD) {
        HostRecord::lpCurrent = &record;
        return writeRecord(&HostRecord::getField, item.get(), folder.get(), nDupMode);
    }
    Raised writeRaising(HostRecord& record, SHORT nDupMode = DUP_ADD) {
        return raisedBy([&] { write(record, nDupMode); });
    }

    // A record with a start and a subject, the two keys of the duplicate search.
    static HostRecord keyed(const std::string& subject, short nMinute = 0) {
        HostRecord record;
        record.date(1999, 7, 1).time(12, nMinute).text(FIELD_SUBJECT, subject);
        return record;
    }

    std::vector<admin::MessageData> saved() const { return journal().messages(); }
    std::vector<admin::MessageData> deleted() const { return mailbox->wastebasket().messages(); }

    // A stored time as ticks, 0 when missing.
    static std::uint64_t ticksOf(const admin::MessageData& message, ULONG ulTag) {
        const admin::Value* lpValue = message.find(ulTag);
        return lpValue != nullptr ? admin::fileTicks(std::get<FILETIME>(*lpValue)) : 0;
    }
};

} // namespace writertest
