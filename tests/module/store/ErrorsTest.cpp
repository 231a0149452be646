// Every failing MAPI call of the store becomes one CKQError with code 350 and leaves nothing behind.
#include "ItemFixture.h"

#include <cctype>
#include <string>

namespace storetest {
namespace {

// Each value picks a branch of FaultTest::run. A branch first prepares what the operation needs,
// then injects the fault, then runs the operation alone inside raisedBy.
enum class Op {
    OpenPath,       // Mailbox\Journal by path
    OpenById,       // the journal by its identifier
    MoveTo,         // the cursor to row 1 of three
    Bind,           // a new item bound to the open journal
    Attach,         // the bound item attached to a saved message
    GetSubject,     // a plain property read
    GetLargeBody,   // a property read through a stream
    JoinCompanies,  // the companies joined for the second time
    SetSubject,     // a text written
    SplitCompanies, // companies split and written
    ReadCategories, // categories taken from a packed list and written
};

// The marker is compared by address and not by text, so a case must name this constant. A literal
// with the same characters might not be recognised.
constexpr const char* ALLOCATION = "<allocation>";

struct FaultCase {
    const char* lpszMethod;
    // Counts the calls of this one method from the injection on. While a path is opened,
    // SetColumns number 1 is on the stores table, 2 on the hierarchy table and 3 on the contents
    // table; opened by identifier, number 1 is already the contents table.
    unsigned nth;
    // Allocation cases carry S_OK here, which is not used: the expected result is then
    // MAPI_E_NOT_ENOUGH_MEMORY.
    HRESULT hr;
    Op op;
    // False for a warning or a failure that the store must tolerate. The test then asks for
    // bWorked in place of an error.
    bool bRaises = true;
};

// GoogleTest finds this overload by the argument's type and prints the case with it when a test
// fails.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << (c.lpszMethod == ALLOCATION ? "allocation" : c.lpszMethod) << " #" << c.nth << " answering 0x"
        << std::hex << static_cast<ULONG>(c.hr);
}

class FaultTest : public ItemTestBase, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Must come after the preparation and directly before the operation, or the calls of the
    // preparation would use up the count in nth.
    void inject(const FaultCase& c) {
        faults::clearCallLog();
        if (c.lpszMethod == ALLOCATION)
            faults::failAllocation(c.nth);
        else
            faults::failCall(c.lpszMethod, c.hr, c.nth);
    }

    Raised run(const FaultCase& c) {
        // A value that is neither null nor a real object, and is never dereferenced. It shows
        // whether a failed opening wrote to the output at all, even a null.
        CJournalFolder* const lpUntouched = reinterpret_cast<CJournalFolder*>(0x1234);
        CJournalFolder* lpNew = lpUntouched;
        TestService service;
        LPMESSAGE lpMoved = nullptr;
        LPSTR lpsz = nullptr;
        Raised raised;
        switch (c.op) {
        case Op::OpenPath:
        case Op::OpenById: {
            // The identifier is fetched before the injection, so that nothing but the opening runs
            // under the fault.
            const std::string hex = hexOf(journal().entryId());
            inject(c);
            raised = raisedBy([&] {
                // The service argument selects the form: without one the name is read as a store
                // path, with one as the hex digits of an entry identifier.
                openJournalFolder(lpSession, c.op == Op::OpenPath ? "Mailbox\\Journal" : hex.c_str(),
                                  c.op == Op::OpenPath ? nullptr : &service, &lpNew);
            });
            if (raised.bRaised) {
                EXPECT_EQ(lpNew, lpUntouched) << "no object after a failed opening";
            } else {
                // The fixture takes ownership of the new folder, and only when nothing was raised,
                // since otherwise lpNew still holds the marker.
                folder.reset(lpNew);
                bWorked = lpNew != nullptr && lpNew->isOpen();
            }
            break;
        }
        case Op::MoveTo: {
            for (int i = 0; i < 3; ++i)
                journal().addMessage({{PR_SUBJECT, "Item " + std::to_string(i)}});
            openPath("Mailbox\\Journal");
            inject(c);
            SHORT nPercent = 777;
            raised = raisedBy([&] { folder->moveTo(1, &lpMoved, &nPercent); });
            // The position is 1 even when the seek, the read or the opening of the message fails,
            // so moveTo sets it before it asks the table.
            EXPECT_EQ(folder->getCurrent(), 1);
            if (raised.bRaised) {
                EXPECT_EQ(lpMoved, nullptr);
            }
            if (lpMoved != nullptr)
                lpMoved->Release();
            break;
        }
        case Op::Bind:
            openPath("Mailbox\\Journal");
            // The item is bound here by hand, because openAndBind would complete the binding
            // before the fault could be set.
            item = std::make_unique<CJournalItem>();
            inject(c);
            raised = raisedBy([&] { item->bind(folder->getFolder(), nullptr); });
            break;
        case Op::Attach:
            openAndBind();
            // The message is only opened at this point. Attaching it is the operation under test
            // and has to follow the injection.
            openSaved({{PR_SUBJECT, "one"}});
            inject(c);
            raised = raisedBy([&] { bWorked = item->attach(lpMessage); });
            break;
        case Op::GetSubject:
            openAndBind();
            attachSaved({{PR_SUBJECT, "one"}});
            inject(c);
            raised = raisedBy([&] { bWorked = item->getSubject(&lpsz) && std::string(lpsz) == "one"; });
            break;
        case Op::GetLargeBody:
            openAndBind();
            // The 100 characters of the body exceed this threshold of 16, so the text is read
            // through OpenProperty and a stream. The threshold has to be set before the body is
            // saved and read.
            admin::setLargeTextThreshold(16);
            attachSaved({{PR_BODY, std::string(100, 'b')}});
            inject(c);
            raised = raisedBy(
                [&] { bWorked = item->getBody(&lpsz) && std::string(lpsz) == std::string(100, 'b'); });
            break;
        case Op::JoinCompanies:
            openAndBind();
            attachSaved({{commonTag(0x8539, PT_MV_STRING8), admin::Strings{"A", "B"}}});
            // The first join must succeed without a fault, so that the fault meets a call that
            // finds an earlier joined text already there.
            EXPECT_TRUE(item->getCompanies(&lpsz));
            inject(c);
            raised = raisedBy([&] { item->getCompanies(&lpsz); });
            break;
        case Op::SetSubject:
            openAndBind();
            attachNew();
            inject(c);
            // The text is read back from the message itself, so a setter that answers true without
            // writing would still fail the case.
            raised = raisedBy(
                [&] { bWorked = item->setSubject("new") && rawProp(lpMessage, PR_SUBJECT).text == "new"; });
            break;
        case Op::SplitCompanies:
            openAndBind();
            attachNew();
            inject(c);
            raised = raisedBy([&] { item->setCompanies("A; B"); });
            break;
        case Op::ReadCategories:
            openAndBind();
            attachNew();
            inject(c);
            // The literal has five bytes with its implied terminator: x, null, y, null, null. The
            // length of 5 therefore takes in the empty string that ends the packed list.
            raised = raisedBy([&] { item->setCategories("x\0y\0", 5); });
            break;
        }
        return raised;
    }

    // Set for the operations that have a case with bRaises false. MoveTo, Bind, JoinCompanies,
    // SplitCompanies and ReadCategories leave it false, so a tolerated fault added for one of
    // these needs a check of its own in run first.
    bool bWorked = false; // the operation, when it raised nothing, did what it is for
};

TEST_P(FaultTest, RaisesOneErrorWithTheCallsResult) {
    const FaultCase& c = GetParam();
    const Raised raised = run(c);
    EXPECT_EQ(raised.bRaised, c.bRaises);
    // Without an error there is no code or result to compare, so the case ends once the work is
    // confirmed.
    if (!c.bRaises) {
        EXPECT_TRUE(bWorked) << "a call that passes still does its work";
        return;
    }
    EXPECT_EQ(raised.nCode, 350);
    EXPECT_EQ(raised.hr, c.lpszMethod == ALLOCATION ? MAPI_E_NOT_ENOUGH_MEMORY : c.hr);
}

// W has the severity bit clear, so FAILED is false for it, while F is a true failure. Pairs of
// cases with W and F show where the store demands S_OK and where it accepts any success.
const HRESULT W = MAPI_W_ERRORS_RETURNED;
const HRESULT F = MAPI_E_CALL_FAILED;

INSTANTIATE_TEST_SUITE_P(
    Calls, FaultTest,
    ::testing::Values(
        // The path walk refuses warnings as well as failures.
        FaultCase{"IMAPISession::GetMsgStoresTable", 1, F, Op::OpenPath},
        FaultCase{"IMAPISession::GetMsgStoresTable", 1, W, Op::OpenPath},
        FaultCase{"IMAPITable::SetColumns", 1, W, Op::OpenPath},
        FaultCase{"IMAPITable::QueryRows", 1, W, Op::OpenPath},
        FaultCase{"IMAPITable::SetColumns", 1, F, Op::OpenPath},
        FaultCase{"IMAPITable::FindRow", 1, F, Op::OpenPath},
        FaultCase{"IMAPITable::FindRow", 1, MAPI_E_NOT_FOUND, Op::OpenPath},
        FaultCase{"IMAPITable::FindRow", 1, W, Op::OpenPath},
        FaultCase{"IMAPITable::QueryRows", 1, F, Op::OpenPath},
        FaultCase{"IMAPISession::OpenMsgStore", 1, MAPI_E_LOGON_FAILED, Op::OpenPath},
        FaultCase{"IMAPISession::OpenMsgStore", 1, W, Op::OpenPath},
        FaultCase{"IMsgStore::GetProps", 1, F, Op::OpenPath},
        FaultCase{"IMsgStore::GetProps", 1, W, Op::OpenPath},
        FaultCase{"IMsgStore::OpenEntry", 1, MAPI_E_NOT_FOUND, Op::OpenPath},
        FaultCase{"IMsgStore::OpenEntry", 1, W, Op::OpenPath},
        FaultCase{"IMAPIFolder::GetHierarchyTable", 1, F, Op::OpenPath},
        FaultCase{"IMAPIFolder::GetHierarchyTable", 1, W, Op::OpenPath},
        FaultCase{"IMAPITable::SetColumns", 2, W, Op::OpenPath},
        FaultCase{"IMAPITable::SetColumns", 2, F, Op::OpenPath},
        FaultCase{"IMAPITable::FindRow", 2, F, Op::OpenPath},
        FaultCase{"IMAPITable::QueryRows", 2, W, Op::OpenPath},
        FaultCase{"IMAPIFolder::OpenEntry", 1, MAPI_E_NO_ACCESS, Op::OpenPath},
        FaultCase{"IMAPIFolder::OpenEntry", 1, W, Op::OpenPath},
        FaultCase{"IMsgStore::GetProps", 2, F, Op::OpenPath},
        FaultCase{"IMsgStore::GetProps", 2, W, Op::OpenPath},
        FaultCase{"IMsgStore::OpenEntry", 2, F, Op::OpenPath},
        FaultCase{"IMsgStore::OpenEntry", 2, W, Op::OpenPath},
        FaultCase{"IMAPIFolder::GetContentsTable", 1, F, Op::OpenPath},
        FaultCase{"IMAPITable::SetColumns", 3, F, Op::OpenPath},
        FaultCase{"IMAPIFolder::GetProps", 1, F, Op::OpenPath},
        // Warnings on the contents table and the container class pass; the saved value is optional.
        FaultCase{"IMAPITable::SetColumns", 3, W, Op::OpenPath, false},
        FaultCase{"IMAPIFolder::GetProps", 1, W, Op::OpenPath, false},
        FaultCase{"IMAPIFolder::GetProps", 2, F, Op::OpenPath, false},
        FaultCase{"IMAPISession::OpenEntry", 1, MAPI_E_INVALID_ENTRYID, Op::OpenById},
        FaultCase{"IMAPISession::OpenEntry", 1, W, Op::OpenById, false},
        FaultCase{"IMAPIFolder::GetContentsTable", 1, F, Op::OpenById},
        FaultCase{"IMAPITable::SetColumns", 1, F, Op::OpenById},
        FaultCase{"IMAPITable::SeekRow", 1, F, Op::MoveTo},
        FaultCase{"IMAPITable::SeekRow", 1, W, Op::MoveTo},
        FaultCase{"IMAPITable::QueryRows", 1, F, Op::MoveTo},
        FaultCase{"IMAPITable::QueryRows", 1, W, Op::MoveTo},
        FaultCase{"IMAPIFolder::OpenEntry", 1, MAPI_E_NOT_FOUND, Op::MoveTo},
        FaultCase{"IMAPIFolder::OpenEntry", 1, W, Op::MoveTo},
        FaultCase{"IMAPIFolder::GetIDsFromNames", 1, F, Op::Bind}, FaultCase{ALLOCATION, 1, S_OK, Op::Bind},
        FaultCase{"IMessage::GetRecipientTable", 1, F, Op::Attach},
        FaultCase{"IMessage::GetRecipientTable", 1, W, Op::Attach, false},
        FaultCase{"IMAPITable::SetColumns", 1, F, Op::Attach}, FaultCase{ALLOCATION, 1, S_OK, Op::Attach},
        FaultCase{"IMessage::GetProps", 1, F, Op::GetSubject}, FaultCase{ALLOCATION, 1, S_OK, Op::GetSubject},
        // A property read, a stream opened or a value written with a warning still counts.
        FaultCase{"IMessage::GetProps", 1, W, Op::GetSubject, false},
        FaultCase{"IMessage::OpenProperty", 1, W, Op::GetLargeBody, false},
        FaultCase{"IMessage::SetProps", 1, W, Op::SetSubject, false},
        FaultCase{"IMessage::OpenProperty", 1, F, Op::GetLargeBody},
        FaultCase{ALLOCATION, 2, S_OK, Op::GetLargeBody}, FaultCase{ALLOCATION, 1, S_OK, Op::JoinCompanies},
        FaultCase{"IMessage::SetProps", 1, F, Op::SetSubject}, FaultCase{ALLOCATION, 1, S_OK, Op::SetSubject},
        FaultCase{ALLOCATION, 2, S_OK, Op::SetSubject}, FaultCase{ALLOCATION, 2, S_OK, Op::SplitCompanies},
        FaultCase{ALLOCATION, 3, S_OK, Op::SplitCompanies},
        FaultCase{ALLOCATION, 4, S_OK, Op::SplitCompanies},
        FaultCase{"IMessage::SetProps", 1, F, Op::SplitCompanies},
        FaultCase{ALLOCATION, 2, S_OK, Op::ReadCategories},
        FaultCase{ALLOCATION, 3, S_OK, Op::ReadCategories}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the colons of a method name
        // are dropped. The index in front keeps names apart when one method has several cases: the
        // first is 0_IMAPISessionGetMsgStoresTable.
        std::string name = info.param.lpszMethod == ALLOCATION ? "Allocation" : info.param.lpszMethod;
        std::string clean;
        for (char ch : name)
            if (std::isalnum(static_cast<unsigned char>(ch)))
                clean += ch;
        return std::to_string(info.index) + "_" + clean;
    });

} // namespace
} // namespace storetest
