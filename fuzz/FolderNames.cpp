// Folder names as the host hands them to openFileKRM (or to openFileForMapKRM for the first read): a
// store path of display names, or the folder's entry identifier in hexadecimal when a message service is
// offered, under each code page the stand-in knows. Every name opens the folder or answers a failure,
// and whatever the module obtained from the provider is given back by the end of the conversion.
#include <string>

#include <kqmapi_admin.h>
#include <win32_testing.h>

#include "FuzzSupport.h"
#include "ProviderLeaks.h"
#include "convhost/Host.h"

namespace {

namespace admin = kqmapi::admin;

constexpr UINT aCodePages[] = {1252, 28591, 65001, 932, 936};

struct World {
    convhost::Module module;
    std::unique_ptr<convhost::Session> session;
    std::string journalHex; // the journal folder's entry identifier, as a host would name it
};

// The default store with folders whose names hold double-byte characters with a backslash as their
// second byte (Shift JIS "\x83\x5C", GBK "\x81\x5C"), so that paths can name them.
World& world() {
    static World* made = [] {
        auto* w = new World; // lives as long as the process
        admin::Store mailbox = admin::defaultStore();
        admin::Folder journal = mailbox.folder("Journal");
        journal.createFolder("\x83\x5C", "IPF.Journal");
        journal.createFolder("a\x81\x5C"
                             "b",
                             "IPF.Journal");
        journal.createFolder(std::string(300, 'n'), "IPF.Journal");
        w->session = std::make_unique<convhost::Session>();
        w->journalHex = fuzz::hexOf(journal.entryId());
        return w;
    }();
    return *made;
}

// The name of this input: its text alone, or (for identifiers) the journal's identifier with the text
// spliced in, so that the fuzzer reaches valid identifiers and every way of spoiling them.
std::string nameOf(fuzz::Input& in, bool bById) {
    const std::size_t nSplice = bById ? in.choice(3) : 0;
    const std::size_t nCut = in.byte();
    const std::string text(in.rest());
    const std::string& hex = world().journalHex;
    switch (nSplice) {
    case 1:
        return hex + text;
    case 2:
        return hex.substr(0, nCut % (hex.size() + 1)) + text;
    default:
        return text;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win32test::setMessageBoxEcho(false);
    (void)world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const UINT uCodePage = aCodePages[in.choice(std::size(aCodePages))];
    const std::uint8_t bMode = in.byte();
    const bool bById = bMode & 1;
    const bool bForMap = bMode & 2;
    const std::string name = nameOf(in, bById);

    win32test::setAnsiCodePage(uCodePage);
    const fuzz::ProviderBaseline baseline;
    {
        convhost::ConversionOptions options;
        options.session = world().session->get();
        options.messageService = bById;
        convhost::Conversion conversion(world().module, options);
        FUZZ_CHECK(conversion.initResult() == KRM_OK);
        if (bForMap) {
            const KRMRESULT nMap = conversion.openForMap(name);
            FUZZ_CHECK(nMap == KRM_OK || nMap == KRM_ERR_PARAMETER);
            std::vector<convhost::DeliveredValue> delivered;
            conversion.readRecord(REQ_FIRST, 0, delivered);
        } else {
            const KRMRESULT nOpen = conversion.open(name);
            FUZZ_CHECK(nOpen == KRM_OK || nOpen == KRM_ERR_NOT_OPEN || nOpen == KRM_ERR_MAPI);
        }
        FUZZ_CHECK(conversion.close() == KRM_OK);
        FUZZ_CHECK(conversion.terminate() == KRM_OK);
    }
    convhost::clearReports();
    baseline.check();
    win32test::setAnsiCodePage(0);
    return 0;
}
