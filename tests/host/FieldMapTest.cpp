// The field map as the host receives it from getMapInfoKRM.
#include "HostFixture.h"

namespace hosttest {
namespace {

// One expected field: the three numbers go into the descriptor at offsets 0, 4 and 6, the name at
// 44. Field numbers run from 1 to 16 in row order, while the ids follow no order, so a row can't
// be derived from its position.
struct FieldRow {
    std::int16_t no;
    std::int16_t id;
    std::int16_t kind;
    const char* name;
};

const FieldRow FIELD_ROWS[16] = {
    {1, 5014, 1, "Body"},
    {2, 5011, 1, "Billing Information"},
    {3, 5003, 15, "Categories"},
    {4, 5004, 1, "Companies"},
    {5, 5009, 5, "Duration"},
    {6, 5012, 1, "Mileage"},
    {7, 5013, 8, "Private"},
    {8, 5005, 2, "Start Date"},
    {9, 5006, 3, "Start Time"},
    {10, 5002, 1, "Subject"},
    {11, 5001, 1, "Journal Type"},
    {12, 5016, 15, "Contact (Address)"},
    {13, 5017, 15, "Contact (Address Type)"},
    {14, 5015, 15, "Contact (Name)"},
    {15, 5018, 1, "Sensitivity"},
    {16, 5019, 1, "Priority"},
};

// Starts from zeros, so every offset not written here is a claim too: the module must leave it
// zero, padding included. Size and offsets are given as numbers and not taken from FieldInfoDef,
// so a change in the struct's layout makes the comparison fail.
std::vector<std::uint8_t> expectedDescriptor(const FieldRow& row) {
    const std::string name = row.name;
    std::vector<std::uint8_t> bytes(172, 0);
    put<std::int16_t>(bytes, 0, row.no);
    put<std::int16_t>(bytes, 4, row.id);
    put<std::int16_t>(bytes, 6, row.kind);
    put<std::int16_t>(bytes, 10, -4);
    put<std::int16_t>(bytes, 12, -4);
    put<std::int32_t>(bytes, 16, name == "Body" ? 1024 : 0);
    put<std::int16_t>(bytes, 24, 1);
    put<std::int16_t>(bytes, 26, name == "Start Date" || name == "Journal Type" ? 1 : 0);
    put<std::int16_t>(bytes, 28, 1);
    put<std::int16_t>(bytes, 32, name == "Body" ? 1 : 0);
    // Copied without its terminator; the zero fill supplies it.
    putText(bytes, 44, row.name);
    return bytes;
}

class FieldMapTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        conversion = std::make_unique<convhost::Conversion>(module());
        ASSERT_EQ(conversion->initResult(), KRM_OK);
    }
    // The conversion goes first, while the hooks are still as the test left them; the base class
    // resets them afterwards.
    void TearDown() override {
        conversion.reset();
        HostTest::TearDown();
    }
    std::unique_ptr<convhost::Conversion> conversion;
};

TEST_F(FieldMapTest, SixteenDescriptorsInMapOrderByteForByte) {
    std::vector<FieldInfoDef> fields;
    MapInfoDef info{};
    ASSERT_EQ(conversion->mapInfo(fields, info), KRM_OK);

    // Fatal, because the loop below indexes FIELD_ROWS, which has just 16 rows.
    ASSERT_EQ(fields.size(), 16u);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::vector<std::uint8_t> expected = expectedDescriptor(FIELD_ROWS[i]);
        EXPECT_EQ(std::memcmp(&fields[i], expected.data(), expected.size()), 0)
            << FIELD_ROWS[i].name << ":" << differences(&fields[i], expected);
    }
}

// Each walk hands out the same descriptors again: the map is built once per instance.
TEST_F(FieldMapTest, SecondWalkGivesTheSameDescriptors) {
    std::vector<FieldInfoDef> first;
    std::vector<FieldInfoDef> second;
    MapInfoDef info{};
    ASSERT_EQ(conversion->mapInfo(first, info), KRM_OK);
    ASSERT_EQ(conversion->mapInfo(second, info), KRM_OK);
    ASSERT_EQ(second.size(), 16u);
    EXPECT_EQ(std::memcmp(first.data(), second.data(), 16 * sizeof(FieldInfoDef)), 0);
}

TEST_F(FieldMapTest, MapInfoGetsItsDefaultsAndKeepsTheHostsFields) {
    MapInfoDef info;
    // The filler byte occurs in none of the defaults, so a byte the module writes can be told from
    // one it leaves alone.
    std::memset(&info, 0x11, sizeof(info));
    std::vector<FieldInfoDef> fields;
    ASSERT_EQ(conversion->mapInfo(fields, info), KRM_OK);

    std::vector<std::uint8_t> expected(sizeof(MapInfoDef), 0x11);
    // Each pair is an offset and a 16-bit value: 255 at offset 6 becomes the bytes FF 00. Offset
    // 12 isn't listed, so its two bytes must still hold the filler afterwards.
    for (auto [offset, value] : {std::pair{2, 0}, {4, 0}, {6, 255}, {8, 0}, {10, 0}, {14, 7}, {16, 1}})
        put<std::int16_t>(expected, offset, static_cast<std::int16_t>(value));
    EXPECT_EQ(std::memcmp(&info, expected.data(), expected.size()), 0) << differences(&info, expected);
}

TEST_F(FieldMapTest, NullCallbackStillWritesTheDefaults) {
    MapInfoDef info{};
    // Calls the entry point directly, so that a null callback reaches the module.
    EXPECT_EQ(module().entry().getMapInfo(&conversion->instance(), nullptr, &info), KRM_OK);
    EXPECT_EQ(info.nAttr6, 255);
    EXPECT_EQ(info.nAttr14, 7);
}

} // namespace
} // namespace hosttest
