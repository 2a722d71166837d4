#pragma once

#include "app/ZVAppData.h"
#include "app/ZVAppDelegate.h"
#include "app/api/Error.h"
#include "app/api/User.h"
#include "app/api/ZVAPIMapper.h"
#include "app/services/OXConfigService.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/rest/RestObjectManager.h"
#include "tests/support/app/AppScreens.h"
#include "platform/store/ObjectManager.h"
#include "tests/support/ContentServerFixture.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The API client against the sample content platform on loopback: the
// configuration points at the test's server, the client (its store in the
// test's sandbox, a fresh HTTP client) is made anew for every test, and the
// log is recorded.
class ApiServerTest : public testsupport::ContentServerTest {
protected:
    void SetUp() override
    {
        ContentServerTest::SetUp();
        testsupport::registerAppScreens();
        pointConfigurationAt(baseURL());
        ZVAppDelegate::getAppData()->setActiveUser(nullptr);
        mapper = ZVAPIMapper::create();
        listener_ = foundation::Log::addListener([this](const std::string& line) { logLines.push_back(line); });
    }

    void TearDown() override
    {
        foundation::Log::removeListener(listener_);
        ContentServerTest::TearDown();   // runs what is still queued while the store is there
        ZVAppDelegate::getAppData()->setActiveUser(nullptr);
        rest::RestObjectManager::setShared(nullptr);
        store::ObjectManager::setShared(nullptr);
        OXConfigService::shared().setModel(nullptr);
    }

    static void pointConfigurationAt(const std::string& url)
    {
        auto model = std::make_shared<OXConfigModel>();
        model->shouldUseSSL = false;
        model->apiHost = url.substr(std::string("http://").size());
        OXConfigService::shared().setModel(model);
    }

    static std::shared_ptr<net::HttpClient> client() { return rest::RestObjectManager::shared()->httpClient(); }

    // The one request the server logged for the API path ("auth.json").
    contentserver::RecordedRequest onlyRequestTo(const std::string& apiPath)
    {
        auto requests = server().requestsTo("/m/zv/" + apiPath);
        EXPECT_EQ(requests.size(), 1u) << apiPath;
        return requests.empty() ? contentserver::RecordedRequest{} : requests.back();
    }

    static foundation::Value jsonBody(const contentserver::RecordedRequest& request)
    {
        return foundation::parseJson(request.body).value_or(foundation::Value());
    }

    std::size_t logLinesContaining(const std::string& text) const
    {
        std::size_t n = 0;
        for (const auto& line : logLines)
            n += line.find(text) != std::string::npos;
        return n;
    }

    std::shared_ptr<ZVAPIMapper> mapper;
    std::vector<std::string> logLines;

private:
    int listener_ = -1;
};
