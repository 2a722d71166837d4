#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The kind of an analytics event, as stored (an unsigned 64-bit number).
enum class OXAnalyticsEventType : std::uint64_t {
    TRACK = 0,
    SCREEN = 1,
    UNKNOWN = 2,
};

// Names of the events the screens send.
inline constexpr const char* kOXEventClassListViewed = "CLASS_LIST_VIEWED";
inline constexpr const char* kOXEventClassViewed = "CLASS_VIEWED";
inline constexpr const char* kOXEventClassClickedInList = "CLASS_CLICKED_IN_LIST";
inline constexpr const char* kOXEventClassWatch = "CLASS_WATCH";
inline constexpr const char* kOXEventClassPlay = "CLASS_PLAY";
inline constexpr const char* kOXEventVideoPlayed = "VIDEO_PLAYED";
inline constexpr const char* kOXEventAudioPlayed = "AUDIO_PLAYED";

// Property keys the screens fill in ("id" as decimal text, times in seconds).
inline constexpr const char* kOXPropertyId = "id";
inline constexpr const char* kOXPropertyDuration = "duration";
inline constexpr const char* kOXPropertyStartPos = "start_pos";
inline constexpr const char* kOXPropertyEndPos = "end_pos";

// Properties every event gets on its way out; they replace a caller's own.
inline constexpr const char* kOXPropertyCorrelationId = "correlation_id";
inline constexpr const char* kOXPropertyEventSource = "event_source";
inline constexpr const char* kOXPropertyCustomer = "customer";
inline constexpr const char* kOXEventSourceValue = "iOS";
inline constexpr const char* kOXCustomerValue = "ZV";

// One analytics event as a value. Absent fields are empty optionals.
class OXAnalyticsEvent {
public:
    std::optional<std::string> identifier;
    std::optional<std::string> name;
    OXAnalyticsEventType type = OXAnalyticsEventType::TRACK;
    bool sent = false;
    std::optional<foundation::Dictionary> properties;
    std::optional<std::string> account;
    std::optional<foundation::Dictionary> accountTraits;
    std::optional<std::string> localCreatedAt;
    std::optional<std::string> localUpdatedAt;

    // "TRACK", "SCREEN" or "UNKNOWN"; any other value throws
    // std::invalid_argument "Unexpected OXAnalyticsEventType <value>".
    static std::string analyticsEventTypeToString(OXAnalyticsEventType type);
    // Exact, case-sensitive: "SCREEN", "TRACK", anything else UNKNOWN.
    static OXAnalyticsEventType analyticsEventTypeFromString(const std::string& text);

    // Every field but `name` is compared (two absent values are equal).
    bool isEqualToEvent(const OXAnalyticsEvent& other) const;
    bool operator==(const OXAnalyticsEvent& other) const { return isEqualToEvent(other); }
    // Consistent with `isEqualToEvent`: h = h * 31 + field, from the
    // identifier's hash, over the compared fields in declaration order.
    std::uint64_t hash() const;
    // "<OXAnalyticsEvent: self.identifier=..., self.type=1, ...>"; absent
    // values print "(null)".
    std::string description() const;
};

// Turns the screens' reports into events and hands them at once to the
// analytics router. Nothing is queued or retried here. Stateless; the
// screens call it on the main thread.
class OXAnalyticsService {
public:
    static OXAnalyticsService& shared();

    OXAnalyticsService() = default;

    // A screen that appeared.
    void screen(const std::string& name, const std::optional<foundation::Dictionary>& properties = std::nullopt);
    // An action or a play time.
    void track(const std::string& name, const std::optional<foundation::Dictionary>& properties = std::nullopt);

    // A fresh event: a new upper-case UUID as identifier, the name and the
    // caller's properties (absent stays absent), type TRACK.
    std::shared_ptr<OXAnalyticsEvent> buildEvent(const std::string& name,
                                                 const std::optional<foundation::Dictionary>& properties) const;
    // Adds "correlation_id" (the identifier), "event_source" and "customer"
    // to a copy of the properties and sends SCREEN events to the router's
    // screen call, TRACK and UNKNOWN to its track call; any other type value
    // sends nothing. The event itself is left as it was (`sent` stays false).
    void sendToSegment(const OXAnalyticsEvent& event) const;
};
