/*
 * Turns screen and track reports into analytics events and hands them straight to the analytics
 * router; it also gives events value semantics through equality, a hash and a text description.
 * `screen` and `track` each call `buildEvent` for a fresh event, set its type, then call
 * `sendToSegment`. That call copies the properties, stamps three fixed keys, and picks the router
 * call by type. The shared instance holds no state, and each event is dropped once it has been
 * sent.
 */
#include "app/services/OXAnalyticsService.h"

#include "platform/foundation/Uuid.h"
#include "platform/services/AnalyticsRouter.h"

#include <functional>
#include <stdexcept>

namespace {

std::uint64_t hashText(const std::optional<std::string>& text)
{
    // An absent text field adds 0 to the event hash.
    return text ? std::hash<std::string>{}(*text) : 0;
}

// Equal dictionaries print alike, so their descriptions hash alike.
std::uint64_t hashDictionary(const std::optional<foundation::Dictionary>& dictionary)
{
    return dictionary ? std::hash<std::string>{}(foundation::Value(*dictionary).description()) : 0;
}

// "(null)" marks an absent value in `description`.
std::string describe(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

std::string describe(const std::optional<foundation::Dictionary>& dictionary)
{
    return dictionary ? foundation::Value(*dictionary).description() : "(null)";
}

} // namespace

std::string OXAnalyticsEvent::analyticsEventTypeToString(OXAnalyticsEventType type)
{
    switch (type) {
    case OXAnalyticsEventType::TRACK: return "TRACK";
    case OXAnalyticsEventType::SCREEN: return "SCREEN";
    case OXAnalyticsEventType::UNKNOWN: return "UNKNOWN";
    }
    // Reached only by a stored value outside the three named enumerators; for example, a type cast
    // from 7 throws "Unexpected OXAnalyticsEventType 7".
    throw std::invalid_argument("Unexpected OXAnalyticsEventType " + std::to_string(static_cast<std::uint64_t>(type)));
}

OXAnalyticsEventType OXAnalyticsEvent::analyticsEventTypeFromString(const std::string& text)
{
    // The match is case-sensitive, so "screen" or "Track" falls through to UNKNOWN.
    if (text == "SCREEN")
        return OXAnalyticsEventType::SCREEN;
    if (text == "TRACK")
        return OXAnalyticsEventType::TRACK;
    return OXAnalyticsEventType::UNKNOWN;
}

bool OXAnalyticsEvent::isEqualToEvent(const OXAnalyticsEvent& other) const
{
    // `name` is left out, so events that differ only in name are equal. When this list changes,
    // `hash` must change with it to stay consistent.
    return identifier == other.identifier && type == other.type && sent == other.sent
           && properties == other.properties && account == other.account && accountTraits == other.accountTraits
           && localCreatedAt == other.localCreatedAt && localUpdatedAt == other.localUpdatedAt;
}

std::uint64_t OXAnalyticsEvent::hash() const
{
    std::uint64_t h = hashText(identifier);
    // The seven values fold in order with unsigned 64-bit wrap-around. For example, an absent
    // identifier gives 0, type SCREEN gives 0*31+1=1, and sent false gives 1*31+0=31.
    for (std::uint64_t value : {static_cast<std::uint64_t>(type), std::uint64_t(sent ? 1 : 0), hashDictionary(properties),
                                hashText(account), hashDictionary(accountTraits), hashText(localCreatedAt),
                                hashText(localUpdatedAt)})
        h = h * 31 + value;
    return h;
}

std::string OXAnalyticsEvent::description() const
{
    return "<OXAnalyticsEvent: self.identifier=" + describe(identifier)
           + ", self.type=" + std::to_string(static_cast<std::uint64_t>(type))
           + ", self.sent=" + (sent ? "1" : "0") + ", self.properties=" + describe(properties)
           + ", self.account=" + describe(account) + ", self.accountTraits=" + describe(accountTraits)
           + ", self.localCreatedAt=" + describe(localCreatedAt)
           + ", self.localUpdatedAt=" + describe(localUpdatedAt) + ">";
}

OXAnalyticsService& OXAnalyticsService::shared()
{
    // The function-local static is built on the first call; the language makes that first
    // initialisation thread-safe.
    static OXAnalyticsService service;
    return service;
}

void OXAnalyticsService::screen(const std::string& name, const std::optional<foundation::Dictionary>& properties)
{
    auto event = buildEvent(name, properties);
    // `buildEvent` leaves the type at TRACK, so setting it here before sending decides which
    // router call runs.
    event->type = OXAnalyticsEventType::SCREEN;
    sendToSegment(*event);
}

void OXAnalyticsService::track(const std::string& name, const std::optional<foundation::Dictionary>& properties)
{
    auto event = buildEvent(name, properties);
    event->type = OXAnalyticsEventType::TRACK;
    sendToSegment(*event);
}

std::shared_ptr<OXAnalyticsEvent> OXAnalyticsService::buildEvent(
    const std::string& name, const std::optional<foundation::Dictionary>& properties) const
{
    // Each call gets a new identifier, so two events built from the same name and properties never
    // compare equal.
    auto event = std::make_shared<OXAnalyticsEvent>();
    event->identifier = foundation::Uuid::make();
    event->name = name;
    event->properties = properties;
    return event;
}

void OXAnalyticsService::sendToSegment(const OXAnalyticsEvent& event) const
{
    // A copy, so neither the caller's dictionary nor the event changes.
    foundation::Dictionary properties = event.properties.value_or(foundation::Dictionary{});
    // These assignments overwrite any key of the same name the caller passed.
    properties[kOXPropertyCorrelationId] = event.identifier.value_or("");
    properties[kOXPropertyEventSource] = kOXEventSourceValue;
    properties[kOXPropertyCustomer] = kOXCustomerValue;

    const std::string name = event.name.value_or("");
    auto& router = services::AnalyticsRouter::shared();
    // SCREEN goes to `router.screen`; both TRACK and UNKNOWN go to `router.track`.
    switch (event.type) {
    case OXAnalyticsEventType::SCREEN:
        router.screen(name, properties);
        break;
    case OXAnalyticsEventType::TRACK:
    case OXAnalyticsEventType::UNKNOWN:
        router.track(name, properties);
        break;
    default:
        break;
    }
}
