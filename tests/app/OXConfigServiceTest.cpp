/*
 * Checks how OXConfigService reads a configuration resource for a build. The fixture installs a
 * bundle with the given configuration text, or with none, and loads the release build. The tests
 * cover how the API endpoint is assembled, and lookups of keys, settings, features and application
 * fields. They check that unusable resources leave the model unset, that an earlier model is kept,
 * and that the shipped configuration loads.
 */
#include "app/services/OXConfigService.h"
#include "tests/support/app/AppTestSupport.h"

class OXConfigServiceTest : public AppTest {
protected:
    OXConfigService load(const std::optional<std::string>& text)
    {
        // std::nullopt means the bundle has no configuration resource at all.
        useBundleWithConfig(text);
        OXConfigService service;
        service.loadConfigForBuild("release");
        return service;
    }
};

TEST_F(OXConfigServiceTest, ApiEndpointTakesTheSchemeFromSecureAndTheHostVerbatim)
{
    // The scheme is https only when secure is true; false or absent gives http. mobile_api is
    // appended untouched, trailing space included.
    struct Case {
        std::string endpoints;
        std::string want;
    } cases[] = {
        {R"({"mobile_api": "api.example.org:8443/v2 ", "secure": true})", "https://api.example.org:8443/v2 "},
        {R"({"mobile_api": "api.example.org", "secure": false})", "http://api.example.org"},
        {R"({"mobile_api": "api.example.org"})", "http://api.example.org"},
    };
    for (const auto& c : cases) {
        auto service = load(R"({"endpoints": )" + c.endpoints + "}");
        ASSERT_TRUE(service.model()) << c.endpoints;
        EXPECT_EQ(service.apiEndpoint(), c.want);
    }
}

TEST_F(OXConfigServiceTest, LookupsFeaturesAndKeys)
{
    auto service = load(R"({
        "application": {"id": "com.example.app", "name": "App", "customer_name": "acme", "app_store_build": true},
        "keys": {"segmentio": "wk"},
        "settings": {"segmentio_flush_at": 7},
        "features": {"on": true, "one": 1, "text": "true", "off": false}})");
    ASSERT_TRUE(service.model());
    EXPECT_EQ(service.keyTextForService("segmentio"), "wk");
    EXPECT_FALSE(service.keyForService("crashlytics"));
    EXPECT_EQ(service.settingForKey("segmentio_flush_at")->uintValue(), 7u);
    // The number 1 counts as on just as true does.
    EXPECT_TRUE(service.isEnabledFeature("on"));
    EXPECT_TRUE(service.isEnabledFeature("one"));
    EXPECT_FALSE(service.isEnabledFeature("text"));   // only numbers and Booleans count
    EXPECT_FALSE(service.isEnabledFeature("off"));
    EXPECT_FALSE(service.isEnabledFeature("absent"));
    EXPECT_EQ(service.applicationId(), "com.example.app");
    EXPECT_EQ(service.customerName(), "acme");
    EXPECT_TRUE(service.isAppStoreBuild());
}

TEST_F(OXConfigServiceTest, BadResourcesLeaveTheModelAsItWas)
{
    // Each of these yields no model: a missing resource, text that is not JSON, a top-level array,
    // and a section of the wrong type.
    for (std::optional<std::string> text : {std::optional<std::string>(), std::optional<std::string>("not json {"),
                                            std::optional<std::string>("[1, 2]"),
                                            std::optional<std::string>(R"({"keys": "not an object"})")}) {
        auto service = load(text);
        EXPECT_FALSE(service.model()) << text.value_or("(missing)");
        EXPECT_EQ(service.apiEndpoint(), "http://");
        EXPECT_FALSE(service.keyForService("segmentio"));
        EXPECT_FALSE(service.isEnabledFeature("x"));
    }
    // A later load of a build without a resource keeps the first model.
    auto service = load(R"({"endpoints": {"mobile_api": "h", "secure": true}})");
    service.loadConfigForBuild("nonexistent");
    ASSERT_TRUE(service.model());
    EXPECT_EQ(service.apiEndpoint(), "https://h");
}

TEST_F(OXConfigServiceTest, TheShippedConfigurationLoads)
{
    OXConfigService service;
    // No useBundleWithConfig call is made here, so the release configuration comes from the
    // fixture's own bundle.
    service.loadConfigForBuild("release");
    ASSERT_TRUE(service.model());
    for (const char* key : {"crashlytics", "testflight", "segmentio", "performance_agent"})
        EXPECT_TRUE(service.keyTextForService(key)) << key;
    EXPECT_NE(service.apiEndpoint().find("://"), std::string::npos);
}
