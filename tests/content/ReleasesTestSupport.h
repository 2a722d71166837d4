#pragma once

#include "app/Device.h"
#include "content/ZVImageDownloader.h"
#include "app/ZVNotifications.h"
#include "content/ZVReleasesListViewController.h"
#include "content/ZVReleasesViewController.h"
#include "app/api/ZVClass.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/services/AnalyticsRouter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/support/app/ApiServerTest.h"

#include <functional>
#include <memory>
#include <vector>

// The releases screen and its lists against the sample content platform: the
// app's own API client pointed at the test's server with a signed-in token, a
// 4-inch device, the analytics events recorded, and no coach-mark flag yet.
class ReleasesTest : public ApiServerTest {
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        foundation::Keychain::set(kTokenKeychainItem, demoToken());
        ZVAppDelegate::getApiMapper()->resetForTesting();
        savedDevice_ = *ZVAppDelegate::getDevice();
        *ZVAppDelegate::getDevice() = Device(568, 2.0);
        foundation::UserDefaults::standard().removeObject(ZVReleasesViewController::kTutorialShownKey);
        auto& router = services::AnalyticsRouter::shared();
        router.resetForTesting();
        router.setup({});
        router.onEvent([this](const services::AnalyticsEvent& event) { events.push_back(event); });
        ZVReleasesViewController::setTutorialPresenter([this](ZVReleasesViewController&) { ++tutorialsStarted; });
        ZVReleasesListViewController::setClassOpener(
            [this](const std::shared_ptr<ZVClass>& cls) { opened.push_back(cls); });
        ZVImageDownloader::shared().clearMemoryCache();
    }

    void TearDown() override
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismiss(false);
        // Pictures still loading (read and decoded on workers) are handed
        // over before the run loop is reset, so no load is left half done.
        runUntil([] { return net::transfersInFlight() == 0; }, 60);
        runUntilIdle();
        if (window)
            window->setRootViewController(nullptr);
        window = nullptr;
        ZVReleasesViewController::setTutorialPresenter(nullptr);
        ZVReleasesListViewController::setClassOpener(nullptr);
        ZVImageDownloader::shared().clearMemoryCache();
        services::AnalyticsRouter::shared().resetForTesting();
        *ZVAppDelegate::getDevice() = savedDevice_;
        ApiServerTest::TearDown();
    }

    // A releases screen set up as the root container does it, run until
    // `answered` holds (by default: its first fetch succeeded).
    std::shared_ptr<ZVReleasesViewController> setUpScreen(std::function<bool()> answered = {})
    {
        auto screen = ui::makeController<ZVReleasesViewController>();
        // In a key window, where alerts can show.
        window = ui::Window::create({0, 0, 320, 568});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        screen->setup();
        if (!answered)
            answered = [this] { return tutorialsStarted > 0 || !ZVClass::where("gfClass == 1").value_or(
                                                                      std::vector<std::shared_ptr<ZVClass>>{}).empty(); };
        // Answers are mapped a slice a turn: rows reach the store before the
        // answer's success has reloaded the lists, so wait for its end too.
        EXPECT_TRUE(runUntil([&] { return answered() && net::transfersInFlight() == 0; }));
        runUntilIdle();
        return screen;
    }

    std::size_t eventsNamed(const std::string& name) const
    {
        std::size_t n = 0;
        for (const auto& event : events)
            n += event.name == name;
        return n;
    }

    std::vector<services::AnalyticsEvent> events;
    std::vector<std::shared_ptr<ZVClass>> opened;
    int tutorialsStarted = 0;
    std::shared_ptr<ui::Window> window;

private:
    Device savedDevice_;
};
