/*
 * A fixture base for the account screens' tests. SetUp registers the app's screens and starts a
 * sample content server with one class and the shared media. It points the shared config at that
 * server over plain HTTP, then clears the API client, the active user and the stored token.
 * TearDown closes alerts and releases the stack, the shared managers and the config before the
 * page fixture, and the server last. The helpers open the welcome page in a stack, let a push
 * finish, read the top controller and check the single alert. `stack` stays null until
 * openWelcome, so `top` needs it called first.
 */
#pragma once

#include "account/ZVAccountScreens.h"
#include "app/ZVAppData.h"
#include "app/ZVScreens.h"
#include "app/api/ZVAPIMapper.h"
#include "app/services/OXConfigService.h"
#include "platform/foundation/Keychain.h"
#include "platform/rest/RestObjectManager.h"
#include "platform/store/ObjectManager.h"
#include "platform/ui/AlertView.h"
#include "tests/support/ContentServerFixture.h"
#include "tests/support/app/AppScreens.h"
#include "tests/support/app/PageTestSupport.h"
#include "tools/content-server/ContentServer.h"

#include <memory>
#include <string>

// The sign-in stack as the app registers it (welcome page, sign-in, reset,
// sign-up) in a key window, with the process-wide API client pointed at a
// sample server of its own.
class AccountFormTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        testsupport::registerAppScreens();
        contentserver::ServerSettings settings;
        settings.catalog.classes = 1;
        settings.mediaDir = testsupport::sharedMediaDirectory();
        server = std::make_unique<contentserver::ContentServer>(settings);
        ASSERT_TRUE(server->start());
        auto model = std::make_shared<OXConfigModel>();
        model->shouldUseSSL = false;
        model->apiHost = server->baseURL().substr(std::string("http://").size());
        OXConfigService::shared().setModel(model);
        ZVAppDelegate::getApiMapper()->resetForTesting();
        ZVAppDelegate::getAppData()->setActiveUser(nullptr);
        // Without this, a token saved by one test's sign-in would carry into the next.
        foundation::Keychain::erase(ZVAPIMapper::kTokenKeychainItem);
    }

    void TearDown() override
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismiss(false);
        // Dismissing alerts queues work, so the loop is drained before the stack and the shared
        // managers go.
        runUntilIdle();
        stack = nullptr;
        ZVAppDelegate::getAppData()->setActiveUser(nullptr);
        rest::RestObjectManager::setShared(nullptr);
        store::ObjectManager::setShared(nullptr);
        OXConfigService::shared().setModel(nullptr);
        PageTest::TearDown();
        server.reset();
    }

    // The registered welcome page, ready, at the root of a stack.
    void openWelcome()
    {
        auto welcome = ZVScreens::registered().welcome();
        stack = showStack(welcome);
        welcome->showLoginScreen();
        runUntilIdle();
    }

    void slide()
    {
        advance(kSlide);
        runUntilIdle();
    }

    template <class T>
    std::shared_ptr<T> top() const
    {
        // back() on an empty stack is undefined. A null answer means the top controller is of
        // another type.
        return std::dynamic_pointer_cast<T>(stack->viewControllers().back());
    }

    // The one alert up, checked and closed.
    void expectAlert(const std::string& title, const std::optional<std::string>& message)
    {
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), title);
        EXPECT_EQ(alerts[0]->message(), message);
        ASSERT_EQ(alerts[0]->numberOfButtons(), 1u);
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "OK");
        alerts[0]->dismiss(false);
        runUntilIdle();
    }

    std::unique_ptr<contentserver::ContentServer> server;
    std::shared_ptr<ALNavigationController> stack;
};
