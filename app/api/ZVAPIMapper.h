#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Error;
class User;
class ZVClass;
namespace net {
class HttpClient;
struct HttpError;
struct HttpResponse;
} // namespace net
namespace store {
class EntityMapping;
}

// The client of the content platform's API. Making it builds the local
// object store, the entity mappings and the response descriptors, the HTTP
// client and the REST object manager over both, and makes that object
// manager the REST layer's shared one. Made once per run
// (ZVAppDelegate::getApiMapper).
//
// Every request goes through the shared object manager's one HTTP client,
// whose default headers and body encoding are process state: what one
// request sets stays set for every later request. Answers are handled on the
// main thread; every callback is queued on the main queue after the store
// and the keychain were updated. Empty callbacks are skipped.
class ZVAPIMapper {
public:
    // Sign-in, re-validation and sign-up: {"user_id": ""} on success; an
    // Error (or none) and the decoded error answer (or none) on failure.
    using DictionaryCallback = std::function<void(const foundation::Dictionary&)>;
    using AccountFailure = std::function<void(std::shared_ptr<Error>, std::optional<foundation::Dictionary>)>;
    // Password reset and removal report: the decoded answer.
    using ValueCallback = std::function<void(const foundation::Value&)>;
    using ErrorCallback = std::function<void(std::shared_ptr<Error>)>;
    // Class list and details: the REST layer's error, as it is.
    using ContentFailure = std::function<void(const net::HttpError&)>;
    // Removal report: the transport's error when there is one.
    using StatusFailure = std::function<void(const std::optional<net::HttpError>&)>;

    static std::shared_ptr<ZVAPIMapper> create();

    // Keychain item of the sign-in token.
    static constexpr const char* kTokenKeychainItem = "token";

    // Where a signed-in user goes: the app sets this at start-up to make the
    // user the active one. Unset, the user is only stored.
    using SignedInUserHandler = std::function<void(std::shared_ptr<User>)>;
    static void setSignedInUserHandler(SignedInUserHandler handler);

    // Set to false when made; nothing reads it.
    bool waitingForUserLoading() const { return waitingForUserLoading_; }
    void setWaitingForUserLoading(bool waiting) { waitingForUserLoading_ = waiting; }

    // The configuration's API endpoint ("https://host").
    std::string apiEndpoint() const;
    // The endpoint followed by "/m/zv/": every request's path is relative to it.
    std::string baseURL() const;

    // --- Account ---

    // POST auth.json with the e-mail, the password and the device fields.
    void authenticateUserWithEmail(const std::string& email, const std::string& password, DictionaryCallback onSuccess,
                                   AccountFailure onFailure);
    // POST auth.json with a stored token and the device fields. A refused
    // token fails with an Error whose errorNumber is 401 and nothing else.
    void checkAutoLoginStatusWith(const std::string& token, DictionaryCallback onSuccess, AccountFailure onFailure);
    // POST registration. `orvelOption` picks the usage profile: 2 fitness
    // professional, 3 healthcare professional, 4 home fitness, else none.
    void signupUserWithEmail(const std::string& email, const std::string& firstName, const std::string& password,
                             std::int32_t orvelOption, DictionaryCallback onSuccess, AccountFailure onFailure);
    // POST user/password_reset, setting nothing but the customer header.
    void resetPassword(const std::string& email, ValueCallback onSuccess, ErrorCallback onFailure);
    // POST certifications; success gets {"": ""}.
    void sendCertificationDetailsWithEmail(const std::string& email, const std::string& country,
                                           foundation::Date date, DictionaryCallback onSuccess,
                                           ErrorCallback onFailure);

    // --- Content ---

    // GET releases, mapped into the store; success gets an empty dictionary.
    void loadClassesForType(const std::optional<foundation::Value>& type, DictionaryCallback onSuccess,
                            ContentFailure onFailure);
    // GET releases/<classId>, mapped into the store.
    void loadClassDetails(const std::shared_ptr<ZVClass>& cls, DictionaryCallback onSuccess,
                          ContentFailure onFailure);
    // PUT releases/<classId>/status?downloaded=false; only a 200 succeeds.
    void deleteClassFromMobileWithClassID(const std::string& classId, std::int32_t downLoadStatus,
                                          ValueCallback onSuccess, StatusFailure onFailure);

    // The six entity mappings (ZVClass, Asset, ClassSequence, Exercise,
    // Playlist, Track) with their relationships; answers the ZVClass mapping,
    // through which the others are reached.
    static std::shared_ptr<const store::EntityMapping> buildMappings();

    // The date format of the answers' dates, a default of every mapping.
    static constexpr const char* kDateFormat = "yyyy-MM-dd'T'HH:mm:ssz";

    // Tests only: rebuilds the object store, the HTTP client and the shared
    // object manager for the current sandbox and configuration, as making a
    // new client would. The process-wide client (getApiMapper) is made once
    // per run, and tests in one process each need a store and server of their own.
    void resetForTesting() { initializeObjectStore(); }

protected:
    ZVAPIMapper() = default;

private:
    void init();
    void initializeObjectStore();

    bool waitingForUserLoading_ = false;
};
