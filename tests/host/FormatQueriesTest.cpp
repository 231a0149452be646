// The four queries a host may make at any time, without an instance.
#include "HostFixture.h"

namespace hosttest {
namespace {

// Everything not written below is expected to be zero, up to the full 184 bytes.
std::vector<std::uint8_t> expectedFormatRecord() {
    std::vector<std::uint8_t> bytes(184, 0);
    // Stored as a little-endian number, so the bytes in memory read 4E 4C 52 56, the reverse of
    // the text beside it.
    put<std::uint32_t>(bytes, 0, 0x56524C4E); // "VRLN"
    for (std::size_t at : {4u, 8u, 12u})
        put<std::uint32_t>(bytes, at, 0x56617320); // "Vas "
    put<std::int32_t>(bytes, 16, 16);
    put<std::int32_t>(bytes, 20, 35);
    // Fourteen characters fill offsets 120 to 133; the zero at 134 comes from the fill.
    putText(bytes, 120, "BQ Vas Journal");
    return bytes;
}

using FormatQueriesTest = HostTest;

TEST_F(FormatQueriesTest, EmptyListGetsExactlyOneFormatRecord) {
    convhost::HandleBlock list(0);
    samINSTDef inst{};

    // The handle is passed by its address because growing a global block may give it a new handle,
    // which the host must then see.
    ASSERT_EQ(module().entry().getFormatList(&inst, nullptr, &list.handle()), KRM_OK);

    EXPECT_EQ(list.sizeHeader(), 184);
    const std::vector<std::uint8_t> data = list.data();
    ASSERT_EQ(data.size(), 184u);
    EXPECT_EQ(data, expectedFormatRecord()) << differences(data.data(), expectedFormatRecord());
}

TEST_F(FormatQueriesTest, EachCallAppendsAfterTheRecordsThere) {
    // Stands for a record another module put there; its bytes resemble nothing this module writes,
    // so damage to it would show.
    const std::vector<std::uint8_t> hostRecord(184, 0x33);
    convhost::HandleBlock list(184);
    list.setData(hostRecord.data(), hostRecord.size());
    samINSTDef inst{};

    ASSERT_EQ(module().entry().getFormatList(&inst, nullptr, &list.handle()), KRM_OK);
    ASSERT_EQ(module().entry().getFormatList(&inst, nullptr, &list.handle()), KRM_OK);

    // Three records make 552 bytes: the host's at 0, then one for each call at 184 and 368. A
    // repeated call adds a second copy and doesn't look for the first.
    EXPECT_EQ(list.sizeHeader(), 3 * 184);
    const std::vector<std::uint8_t> data = list.data();
    ASSERT_EQ(data.size(), 3 * 184u);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 184), hostRecord);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 184, data.begin() + 368), expectedFormatRecord());
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 368, data.end()), expectedFormatRecord());
}

// A list that can't grow stays the host's: same handle, same records, and the failure is said.
TEST_F(FormatQueriesTest, ListThatCannotGrowKeepsItsHandleAndRecords) {
    convhost::HandleBlock list(0);
    samINSTDef inst{};
    ASSERT_EQ(module().entry().getFormatList(&inst, nullptr, &list.handle()), KRM_OK);
    HGLOBAL hBefore = list.handle();

    // Set after one record is in the list, so the failure meets a list that has something to lose.
    KQ_WIN32_HOOK(win32test::failGlobalReAlloc(1));
    EXPECT_EQ(module().entry().getFormatList(&inst, nullptr, &list.handle()), KRM_ERR_NO_MEMORY);

    EXPECT_EQ(list.handle(), hBefore);
    EXPECT_EQ(list.sizeHeader(), 184);
    EXPECT_EQ(list.data(), expectedFormatRecord());
    // Running out of memory is told by the return value alone; the error handler isn't called.
    EXPECT_TRUE(convhost::reports().empty());
}

TEST_F(FormatQueriesTest, DescriptionIsCopiedWithItsZero) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof(buffer));
    samINSTDef inst{};

    ASSERT_EQ(module().entry().getFormatDesc(&inst, nullptr, buffer, nullptr), KRM_OK);

    EXPECT_STREQ(buffer, "Brequan Tamrel Journal");
    // The text has 22 characters, so its zero lands at index 22 and index 23 must still hold the
    // filler.
    EXPECT_EQ(buffer[std::strlen("Brequan Tamrel Journal") + 1], 'x') << "nothing past the zero is written";
}

TEST_F(FormatQueriesTest, MissingDescriptionStringAnswers423AndCopiesNothing) {
    // Makes string 3 of the module's resources unavailable, the one the description is loaded
    // from.
    KQ_WIN32_HOOK(win32test::setStringUnavailable(module().handle(), 3));
    char buffer[256];
    std::memset(buffer, 'x', sizeof(buffer));
    samINSTDef inst{};

    EXPECT_EQ(module().entry().getFormatDesc(&inst, nullptr, buffer, nullptr), KRM_ERR_NO_DESCRIPTION);

    // The host's buffer isn't even set to an empty text, so a host must look at the answer before
    // it reads the buffer.
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_TRUE(convhost::reports().empty());
}

TEST_F(FormatQueriesTest, DefaultFileIsTheEmptyText) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof(buffer));
    samINSTDef inst{};

    ASSERT_EQ(module().entry().getDefaultFile(&inst, nullptr, nullptr, nullptr, buffer, nullptr), KRM_OK);

    // Exactly one byte is written: the zero at index 0, with the filler kept from index 1 on.
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
}

TEST_F(FormatQueriesTest, RecognizeAnswers402WhateverItIsGiven) {
    samINSTDef inst{};
    char junk[] = "Mailbox\\Journal";
    EXPECT_EQ(module().entry().recognize(&inst, nullptr), KRM_NOT_RECOGNIZED);
    EXPECT_EQ(module().entry().recognize(&inst, junk), KRM_NOT_RECOGNIZED);
    // Even a null instance is accepted, so the answer can't depend on reading it.
    EXPECT_EQ(module().entry().recognize(nullptr, nullptr), KRM_NOT_RECOGNIZED);
}

// Only the host's upper-case names leave the module; its own names and its libraries stay inside.
TEST_F(FormatQueriesTest, ModuleExportsOnlyTheHostsNames) {
    for (const KrmExportName& e : KRM_EXPORTS)
        EXPECT_NE(GetProcAddress(module().handle(), e.lpszName), nullptr) << e.lpszName;
    // GetProcAddress compares names with case, so the mixed-case spellings count as names of their
    // own. The ones starting with _Z are mangled C++ names, which would appear if the linker
    // exported every symbol.
    for (const char* hidden : {"getFormatListKRM", "initializeKRM", "DllMain", "_Z10VLMemAllocl",
                               "_Z13buildFieldMapP12FieldInfoDef", "_Z17captureZoneRecordv"})
        EXPECT_EQ(GetProcAddress(module().handle(), hidden), nullptr) << hidden;
}

} // namespace
} // namespace hosttest
