// The journal folder of the default store with its items seeded first, an item bound to it, the field
// map, and a field callback that records every value the reader hands over.
#pragma once

#include "ItemFixture.h"

#include <cstring>
#include <map>

#include "FieldMap.h"
#include "JrnlZone.h"
#include "RecordReader.h"

namespace storetest {

// One field value as the callback saw it, with the bytes its value pointer named.
struct Delivered {
    FieldValueDef def{};
    std::string bytes;

    short fieldNo() const {
        short nFieldNo = 0;
        std::memcpy(&nFieldNo, def.abHead, sizeof(nFieldNo));
        return nFieldNo;
    }
    std::string text() const { return bytes.empty() ? std::string() : std::string(bytes.c_str()); }
};

inline std::vector<Delivered> recorded;
inline std::int16_t nCallbackAnswer = 0;

inline std::int16_t KRM_CALL recordField(const FieldValueDef* lpValue) {
    Delivered d;
    d.def = *lpValue;
    if (lpValue->lpValue != nullptr && lpValue->lLength > 0)
        d.bytes.assign(static_cast<const char*>(lpValue->lpValue),
                       static_cast<std::size_t>(lpValue->lLength));
    recorded.push_back(std::move(d));
    return nCallbackAnswer;
}

// The bytes of a packed list: each text with its zero, then the closing zero.
inline std::string packed(const std::vector<std::string>& texts) {
    std::string bytes;
    for (const std::string& text : texts)
        bytes += text + '\0';
    return bytes + '\0';
}

template <class T> T valueOf(const Delivered& d) {
    T value{};
    EXPECT_EQ(d.bytes.size(), sizeof(T));
    std::memcpy(&value, d.bytes.data(), std::min(d.bytes.size(), sizeof(T)));
    return value;
}

class ReaderTestBase : public ItemTestBase {
protected:
    void SetUp() override {
        ItemTestBase::SetUp();
        recorded.clear();
        nCallbackAnswer = 0;
        setZoneRecord(TIME_ZONE_INFORMATION{});
        buildFieldMap(aFieldMap);
    }

    void TearDown() override {
        ItemTestBase::TearDown();
        setZoneRecord(TIME_ZONE_INFORMATION{});
    }

    // Seeds one journal item; the folder counts its rows when it opens, so seed before open().
    void seed(const admin::Props& props, const std::vector<admin::Recipient>& recipients = {}) {
        journal().addMessage(props, recipients);
    }

    void open() { openAndBind(); }

    // One request; the percent field starts from what the last one left.
    SHORT read(std::int16_t nKind, std::int16_t nNumber = 0) {
        recorded.clear();
        RecordRequestDef request{&recordField, nKind, nNumber, 0, nPercent};
        const SHORT nResult = readRecord(&request, item.get(), aFieldMap, folder.get());
        nPercent = request.nPercent;
        return nResult;
    }

    static std::vector<short> fieldNumbers() {
        std::vector<short> numbers;
        for (const Delivered& d : recorded)
            numbers.push_back(d.fieldNo());
        return numbers;
    }

    static const Delivered* field(short nFieldNo) {
        for (const Delivered& d : recorded)
            if (d.fieldNo() == nFieldNo)
                return &d;
        return nullptr;
    }

    FieldInfoDef aFieldMap[FIELD_COUNT] = {};
    std::int16_t nPercent = 0;
};

} // namespace storetest
