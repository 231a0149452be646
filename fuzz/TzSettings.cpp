// The TZ setting as a whole, as initializeKRM meets it when it captures the zone: a zone name under the
// zone folder, a path (a directory, a device, any file), or a POSIX rule. Whatever it names, the zone
// record is a sane one (UTC when nothing can be read), initializeKRM succeeds and terminateKRM ends
// the instance with nothing left behind.
#include <cstdlib>
#include <string>

#include <kqmapi_admin.h>
#include <win32_testing.h>

#include "FuzzSupport.h"
#include "ProviderLeaks.h"
#include "ZoneChecks.h"
#include "convhost/Host.h"

namespace {

struct World {
    convhost::Module module;
    std::unique_ptr<convhost::Session> session;
};

World& world() {
    static World* made = [] {
        auto* w = new World; // lives as long as the process
        (void)kqmapi::admin::defaultStore();
        w->session = std::make_unique<convhost::Session>();
        return w;
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win32test::setMessageBoxEcho(false);
    unsetenv("TZDIR");
    (void)world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string tz(bytes.substr(0, bytes.find('\0')));
    setenv("TZ", tz.c_str(), 1);

    TIME_ZONE_INFORMATION tzi{};
    const DWORD dwId = GetTimeZoneInformation(&tzi);
    FUZZ_CHECK(dwId == TIME_ZONE_ID_UNKNOWN || dwId == TIME_ZONE_ID_STANDARD ||
               dwId == TIME_ZONE_ID_DAYLIGHT);
    if (dwId != TIME_ZONE_ID_UNKNOWN) {
        fuzz::checkRule(tzi.StandardDate);
        fuzz::checkRule(tzi.DaylightDate);
    }

    const fuzz::ProviderBaseline baseline;
    {
        convhost::ConversionOptions options;
        options.session = world().session->get();
        convhost::Conversion conversion(world().module, options);
        FUZZ_CHECK(conversion.initResult() == KRM_OK);
        FUZZ_CHECK(conversion.terminate() == KRM_OK);
    }
    FUZZ_CHECK(convhost::reports().empty());
    baseline.check();
    unsetenv("TZ");
    return 0;
}
