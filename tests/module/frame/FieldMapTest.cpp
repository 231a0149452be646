/*
 * Checks the field descriptors and the records filled from them by reading raw 16-bit values at
 * fixed byte offsets, so a shifted member shows up as well as a wrong value. Records are first
 * filled with a byte pattern, which tells a byte that was written from one left alone. A separate
 * test compares string table entries with their expected words.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win32_hooks.h"

#include "FieldMap.h"
#include "ResourceIds.h"

namespace {

class FieldMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32test::resetAll();
        std::memset(aFieldMap, 0, sizeof(aFieldMap));
    }
    void TearDown() override { win32test::resetAll(); }

    FieldInfoDef aFieldMap[FIELD_COUNT];
};

// Takes the offset in bytes. Copying with memcpy avoids any alignment or aliasing demand on the
// record being read.
std::int16_t halfword(const void* p, std::size_t offset) {
    std::int16_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(p) + offset, sizeof(v));
    return v;
}

TEST_F(FieldMapTest, FieldValueOfDurationRepeatsTheDescriptorHeadAndClearsTheRest) {
    buildFieldMap(aFieldMap);
    FieldValueDef value;
    // Without this fill, bytes that initFieldValue failed to clear could be zero by chance.
    std::memset(&value, 0xA5, sizeof(value));

    // Field numbers start at one and the array at zero, hence the - 1.
    initFieldValue(&aFieldMap[FIELD_DURATION - 1], &value);

    const std::int16_t expectedHead[] = {5, 0, 5009, 5, 0, -4, 1, 0};
    for (std::size_t i = 0; i < std::size(expectedHead); ++i)
        EXPECT_EQ(halfword(&value, 2 * i), expectedHead[i]) << "16-bit value " << i;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    // The eight 16-bit values checked above cover bytes 0 to 15, so the cleared part starts at 16.
    for (std::size_t at = 16; at < sizeof(value); ++at)
        EXPECT_EQ(bytes[at], 0) << "byte " << at;
}

TEST_F(FieldMapTest, MissingNameStringLeavesOnlyThatNameEmpty) {
    KQ_WIN32_HOOK(win32test::setStringUnavailable(GetModuleHandleA(nullptr), IDS_DURATION));

    buildFieldMap(aFieldMap);

    EXPECT_STREQ(aFieldMap[FIELD_DURATION - 1].szName, "");
    EXPECT_EQ(aFieldMap[FIELD_DURATION - 1].nFieldID, 5009);
    EXPECT_STREQ(aFieldMap[FIELD_BODY - 1].szName, "Body");
    EXPECT_STREQ(aFieldMap[FIELD_PRIORITY - 1].szName, "Priority");
}

TEST_F(FieldMapTest, MapInfoDefaultsTouchOnlyTheirOwnFields) {
    MapInfoDef info;
    std::memset(&info, 0x5A, sizeof(info));

    initMapInfo(&info);

    // Two bytes of the 0x5A fill read as one 16-bit value; finding it means the offset was not
    // written.
    const std::int16_t untouched = 0x5A5A;
    const struct {
        std::size_t offset;
        std::int16_t value;
    } expected[] = {{0, untouched},  {2, 0},          {4, 0},          {6, 255},
                    {8, 0},          {10, 0},         {12, untouched}, {14, 7},
                    {16, 1},         {18, untouched}, {20, untouched}, {22, untouched},
                    {24, untouched}, {26, untouched}, {28, untouched}, {30, untouched}};
    for (const auto& e : expected)
        EXPECT_EQ(halfword(&info, e.offset), e.value) << "offset " << e.offset;
}

} // namespace

namespace {

// The texts no field descriptor carries: the words of sensitivity and priority, the end's names.
TEST(StringTableTest, WordsAndEndNamesAreThere) {
    const struct {
        UINT id;
        const char* text;
    } expected[] = {{10, "End Date"}, {11, "End Time"},     {20, "Personal"},
                    {21, "Private"},  {22, "Confidential"}, {23, "Normal"},
                    {26, "Low"},      {27, "Normal"},       {28, "High"}};
    for (const auto& e : expected) {
        char buffer[256] = {};
        // LoadStringA returns the length without the closing zero, so it must equal strlen of the
        // text.
        EXPECT_EQ(LoadStringA(nullptr, e.id, buffer, sizeof(buffer)), static_cast<int>(std::strlen(e.text)))
            << e.id;
        EXPECT_STREQ(buffer, e.text) << e.id;
    }
}

} // namespace
