// The instance's life under failures on the way: the host's own logon, the address book, global memory
// and MAPI allocations failing at any step of initializeKRM. An initialisation either succeeds, and
// terminateKRM ends it, or leaves no instance at all: nothing locked, logged on, initialised or alive,
// and the next initializeKRM starts afresh.
#include <string>
#include <vector>

#include <kqmapi_admin.h>
#include <kqmapi_faults.h>
#include <win32_testing.h>

#include "FuzzSupport.h"
#include "ProviderLeaks.h"
#include "convhost/Host.h"

namespace {

namespace faults = kqmapi::faults;

convhost::Module& module() {
    static convhost::Module* loaded = new convhost::Module; // lives as long as the process
    return *loaded;
}

const char* const aFailingCalls[] = {"MAPIInitialize", "MAPILogonEx", "IMAPISession::OpenAddressBook",
                                     "IMAPISession::Logoff"};

// One fault of the input's choosing, armed for the nth next time its call comes.
void armFault(fuzz::Input& in) {
    const std::size_t nKind = in.choice(7);
    const unsigned nth = 1 + in.byte() % 8;
    switch (nKind) {
    case 0:
        break;
    case 1:
        faults::failCall(aFailingCalls[in.choice(std::size(aFailingCalls))], MAPI_E_CALL_FAILED, nth);
        break;
    case 2:
        faults::throwInCall(aFailingCalls[in.choice(std::size(aFailingCalls))], in.byte() & 1, nth);
        break;
    case 3:
        faults::failAllocation(nth);
        break;
    case 4:
        win32test::failGlobalAlloc(static_cast<int>(nth));
        break;
    case 5:
        win32test::failGlobalLock(static_cast<int>(nth));
        break;
    default:
        win32test::failGlobalReAlloc(static_cast<int>(nth));
        break;
    }
}

void checkNoInstance(convhost::Conversion& conversion) {
    std::vector<FieldInfoDef> fields;
    MapInfoDef info{};
    FUZZ_CHECK(conversion.mapInfo(fields, info) == KRM_ERR_NO_INSTANCE);
    FUZZ_CHECK(fields.empty());
    FUZZ_CHECK(conversion.optionBlock().lockCount() == 0);
    FUZZ_CHECK(kqmapi::admin::openSessions() == 0);
    FUZZ_CHECK(kqmapi::admin::initializeCount() == 0);
    FUZZ_CHECK(conversion.terminate() == KRM_ERR_NO_INSTANCE);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win32test::setMessageBoxEcho(false);
    (void)kqmapi::admin::defaultStore();
    (void)module();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const fuzz::ProviderBaseline baseline;
    const std::size_t blocksBefore = win32test::liveGlobalBlocks();
    const std::size_t nFaults = in.choice(3);
    try {
        for (std::size_t i = 0; i < nFaults; ++i)
            armFault(in);
        convhost::Conversion conversion(module());
        if (conversion.initResult() == KRM_OK) {
            FUZZ_CHECK(conversion.terminate() == KRM_OK);
        } else {
            checkNoInstance(conversion);
        }
    } catch (const convhost::HostError&) {
        // The host's own block could not be had: no conversion began.
    }
    faults::clearFaults();
    win32test::resetAll();
    win32test::setMessageBoxEcho(false);
    convhost::clearReports();

    FUZZ_CHECK(kqmapi::admin::openSessions() == 0);
    FUZZ_CHECK(kqmapi::admin::initializeCount() == 0);
    FUZZ_CHECK(win32test::liveGlobalBlocks() == blocksBefore);
    baseline.check();
    {
        convhost::Conversion next(module());
        FUZZ_CHECK(next.initResult() == KRM_OK);
        FUZZ_CHECK(next.terminate() == KRM_OK);
    }
    baseline.check();
    return 0;
}
