/*
 * Builds app tests on the sandbox fixture: the screens are registered, reachability is forced to
 * not reachable and the analytics router is reset. A test can also ask for a bundle folder of its
 * own, which TearDown removes before the sandbox goes.
 */
#include "tests/support/app/AppTestSupport.h"

#include "tests/support/app/AppScreens.h"

#include "platform/foundation/Bundle.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/services/AnalyticsRouter.h"

#include <filesystem>
#include <fstream>

void AppTest::SetUp()
{
    SandboxTest::SetUp();
    testsupport::registerAppScreens();
    net::ReachabilityMonitor::setForcedStatus(net::ReachabilityMonitor::Status::NotReachable);
    services::AnalyticsRouter::shared().resetForTesting();
}

void AppTest::TearDown()
{
    // The bundle root is reset before its folder is deleted, so nothing keeps pointing at a
    // removed path.
    foundation::Bundle::resetRootForTesting();
    if (!bundleDir_.empty())
        testsupport::removeTree(bundleDir_);
    SandboxTest::TearDown();
}

void AppTest::useBundleWithConfig(const std::optional<std::string>& configText)
{
    namespace fs = std::filesystem;
    // There is one folder per test; later calls refresh its contents in place.
    if (bundleDir_.empty())
        bundleDir_ = testsupport::makeTempDir("zelvo-bundle");
    for (const auto& entry : fs::directory_iterator(ZELVO_TEST_RESOURCES))
        if (entry.path().filename() != "config_release.json")
            fs::copy(entry.path(), bundleDir_ / entry.path().filename(),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The copy above skips the config, so after this removal a call with no text leaves no config
    // file, even if an earlier call wrote one.
    fs::remove(fs::path(bundleDir_) / "config_release.json");
    if (configText)
        std::ofstream(fs::path(bundleDir_) / "config_release.json") << *configText;
    foundation::Bundle::setRootForTesting(bundleDir_);
}
