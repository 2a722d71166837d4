/*
 * Checks OXAnalyticsService and OXAnalyticsEvent against a router whose events the fixture
 * records. screen and track reach the router call of the same kind under the event's text name,
 * with three common properties laid over the caller's. sendToSegment picks the router call from
 * the event type. The event record converts its type to and from text, compares without its name,
 * hashes in agreement with that comparison, and describes itself with absent fields shown as
 * (null).
 */
#include "app/services/OXAnalyticsService.h"

#include "platform/services/AnalyticsRouter.h"
#include "tests/support/Text.h"
#include "tests/support/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

class OXAnalyticsServiceTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        auto& router = services::AnalyticsRouter::shared();
        // The router gets an empty configuration and every event it routes is appended to events,
        // so each test reads exactly what the service sent.
        router.setup({});
        router.onEvent([this](const services::AnalyticsEvent& event) { events.push_back(event); });
    }

    std::vector<services::AnalyticsEvent> events;
};

// Returns the property under key, or nullptr when the event lacks it, so a test can assert
// presence before dereferencing.
const foundation::Value* property(const services::AnalyticsEvent& event, const std::string& key)
{
    auto it = event.properties.find(key);
    return it == event.properties.end() ? nullptr : &it->second;
}

TEST_F(OXAnalyticsServiceTest, ScreenAndTrackReachTheMatchingRouterCallWithTheCommonProperties)
{
    auto& service = OXAnalyticsService::shared();
    service.screen(kOXEventClassListViewed);
    service.track(kOXEventClassWatch, foundation::Dictionary{});
    service.screen(kOXEventClassViewed, foundation::Dictionary{{"id", "12"}});

    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, "screen");
    EXPECT_EQ(events[0].name, "CLASS_LIST_VIEWED");
    EXPECT_EQ(events[1].type, "track");
    EXPECT_EQ(events[1].name, "CLASS_WATCH");
    EXPECT_EQ(events[2].type, "screen");

    // Without properties from the caller, exactly the three common ones.
    EXPECT_EQ(events[0].properties.size(), 3u);
    EXPECT_EQ(events[1].properties.size(), 3u);
    std::vector<std::string> correlationIds;
    for (const auto& event : events) {
        SCOPED_TRACE(event.name);
        ASSERT_NE(property(event, "event_source"), nullptr);
        EXPECT_EQ(*property(event, "event_source"), foundation::Value("iOS"));
        ASSERT_NE(property(event, "customer"), nullptr);
        EXPECT_EQ(*property(event, "customer"), foundation::Value("ZV"));
        ASSERT_NE(property(event, "correlation_id"), nullptr);
        const std::string id = property(event, "correlation_id")->stringValue();
        // A random UUID is made per event, so the checks below expect consecutive events to carry
        // different ids.
        EXPECT_TRUE(testsupport::isRandomUuid(id)) << id;
        correlationIds.push_back(id);
    }
    EXPECT_NE(correlationIds[0], correlationIds[1]);
    EXPECT_NE(correlationIds[1], correlationIds[2]);
    // The caller's own property travels beside the three common ones.
    EXPECT_EQ(*property(events[2], "id"), foundation::Value("12"));
}

TEST_F(OXAnalyticsServiceTest, CommonPropertiesReplaceTheCallersAndKeepTheRest)
{
    // Three keys clash with the common properties and three are the caller's own, so the result
    // keeps 3 common plus 3 own, 6 in all.
    const foundation::Dictionary mine{
        {"customer", "someone else"},
        {"event_source", "web"},
        {"correlation_id", "mine"},
        {"id", "7"},
        {"duration", 12.5},
        {"start_pos", 0},
    };
    OXAnalyticsService::shared().track(kOXEventVideoPlayed, mine);

    ASSERT_EQ(events.size(), 1u);
    const auto& sent = events[0].properties;
    EXPECT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent.at("customer"), foundation::Value("ZV"));
    EXPECT_EQ(sent.at("event_source"), foundation::Value("iOS"));
    // The caller's id is replaced by a generated one whose text is 36 characters long, the
    // hyphenated UUID form.
    EXPECT_NE(sent.at("correlation_id"), foundation::Value("mine"));
    EXPECT_EQ(sent.at("correlation_id").stringValue().size(), 36u);
    EXPECT_EQ(sent.at("id"), foundation::Value("7"));
    EXPECT_EQ(sent.at("duration"), foundation::Value(12.5));
    EXPECT_EQ(sent.at("start_pos"), foundation::Value(0));
}

TEST_F(OXAnalyticsServiceTest, SendingFollowsTheEventType)
{
    struct Case {
        std::uint64_t type;
        const char* routerCall;   // nullptr: nothing sent
    };
    // Types 0 and 2 both go out as track and 1 as screen; 3 is outside the enum and sends nothing.
    const Case cases[] = {{0, "track"}, {1, "screen"}, {2, "track"}, {3, nullptr}};
    const auto& service = OXAnalyticsService::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        events.clear();
        // With no properties given, buildEvent leaves the record's properties empty, yet what
        // sendToSegment sends still carries the common ones.
        auto event = service.buildEvent("NAMED", std::nullopt);
        EXPECT_FALSE(event->properties.has_value());
        event->type = static_cast<OXAnalyticsEventType>(c.type);
        service.sendToSegment(*event);
        if (!c.routerCall) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, c.routerCall);
        EXPECT_EQ(events[0].name, "NAMED");
        // The correlation id sent is the record's own identifier, not a newly generated one.
        EXPECT_EQ(events[0].properties.at("correlation_id"), foundation::Value(*event->identifier));
        // The record itself is not touched.
        EXPECT_FALSE(event->sent);
        EXPECT_FALSE(event->properties.has_value());
    }
}

TEST(OXAnalyticsEventTest, TypeTextsAreExact)
{
    EXPECT_EQ(OXAnalyticsEvent::analyticsEventTypeToString(OXAnalyticsEventType::TRACK), "TRACK");
    EXPECT_EQ(OXAnalyticsEvent::analyticsEventTypeToString(OXAnalyticsEventType::SCREEN), "SCREEN");
    EXPECT_EQ(OXAnalyticsEvent::analyticsEventTypeToString(OXAnalyticsEventType::UNKNOWN), "UNKNOWN");
    try {
        // A value outside the three named types throws invalid_argument, with the number in the
        // message.
        OXAnalyticsEvent::analyticsEventTypeToString(static_cast<OXAnalyticsEventType>(3));
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unexpected OXAnalyticsEventType 3");
    }

    EXPECT_EQ(OXAnalyticsEvent::analyticsEventTypeFromString("SCREEN"), OXAnalyticsEventType::SCREEN);
    EXPECT_EQ(OXAnalyticsEvent::analyticsEventTypeFromString("TRACK"), OXAnalyticsEventType::TRACK);
    // Parsing is exact and case-sensitive; any other text, empty included, gives UNKNOWN.
    EXPECT_EQ(OXAnalyticsEvent::analyticsEventTypeFromString("screen"), OXAnalyticsEventType::UNKNOWN);
    EXPECT_EQ(OXAnalyticsEvent::analyticsEventTypeFromString(""), OXAnalyticsEventType::UNKNOWN);
}

TEST(OXAnalyticsEventTest, EqualityIgnoresTheNameAndAgreesWithTheHash)
{
    OXAnalyticsEvent a;
    a.identifier = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    a.name = "CLASS_VIEWED";
    a.type = OXAnalyticsEventType::SCREEN;
    a.properties = foundation::Dictionary{{"id", "4"}};

    OXAnalyticsEvent b = a;
    b.name = "CLASS_WATCH";
    // Records that differ only in name are equal and hash alike. A difference in properties, in
    // sent, or in whether account is present breaks equality.
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hash(), b.hash());

    OXAnalyticsEvent other = a;
    other.properties = foundation::Dictionary{{"id", "5"}};
    EXPECT_FALSE(a == other);
    other = a;
    other.sent = true;
    EXPECT_FALSE(a == other);
    other = a;
    other.account = "x";   // present against absent
    EXPECT_FALSE(a == other);

    // A default record shows every optional field as (null), and shows type and sent as 0.
    EXPECT_EQ(OXAnalyticsEvent().description(),
              "<OXAnalyticsEvent: self.identifier=(null), self.type=0, self.sent=0, self.properties=(null), "
              "self.account=(null), self.accountTraits=(null), self.localCreatedAt=(null), "
              "self.localUpdatedAt=(null)>");
}

} // namespace
