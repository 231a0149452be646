// Windows: the module raises and catches its errors inside itself while the process holds the shared
// C++ runtime, which this program and CONVHOST.DLL load before the module. Its unwind tables then start
// out registered with the shared unwinder, not with the module's own; were they left there, the first
// error would end the process in std::terminate.
#include <memory>
#include <string>

#include "HostFixture.h"

namespace hosttest {
namespace {

class SharedRuntimeTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        session = std::make_unique<convhost::Session>();
    }
    void TearDown() override {
        session.reset();
        HostTest::TearDown();
    }

    std::unique_ptr<convhost::Session> session;
};

TEST_F(SharedRuntimeTest, EveryFailedOpenIsCaughtAndReportedByTheModule) {
    ASSERT_NE(GetModuleHandleA("libgcc_s_dw2-1.dll"), nullptr) << "the shared unwinder is in the process";
    convhost::Conversion conversion(module(), {session->get()});
    ASSERT_EQ(conversion.initResult(), 0);
    // Each name fails inside a MAPI call; again and again, so that no first throw is special.
    for (int round = 0; round < 3; ++round) {
        for (const char* name : {"No Such Store\\Journal", "Mailbox\\Nowhere", "Mailbox\\Journal\\Nowhere"}) {
            convhost::clearReports();
            EXPECT_EQ(conversion.open(name), 350) << name;
            EXPECT_EQ(convhost::reports().size(), 1u) << name;
            EXPECT_EQ(conversion.close(), 0);
        }
    }
    convhost::clearReports();
    EXPECT_EQ(conversion.open("Mailbox\\Journal"), 0);
    EXPECT_TRUE(convhost::reports().empty());
    EXPECT_EQ(conversion.close(), 0);
}

} // namespace
} // namespace hosttest
