#include "app/api/ZVAPIMapper.h"

#include "app/api/Asset.h"

#include "app/api/CoreDataManager.h"
#include "app/api/EntityClasses.h"
#include "app/api/Error.h"
#include "app/api/Track.h"
#include "app/api/User.h"
#include "app/api/ZVClass.h"
#include "app/services/OXConfigService.h"
#include "platform/foundation/Constructed.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/rest/RestObjectManager.h"
#include "platform/services/DeviceIdentifier.h"
#include "platform/store/EntityMapping.h"
#include "platform/store/ObjectManager.h"
#include "platform/store/ResponseDescriptor.h"

#include <algorithm>
#include <cmath>
#include <ctime>

using foundation::Dictionary;
using foundation::Value;

namespace {

ZVAPIMapper::SignedInUserHandler& signedInUserHandler()
{
    static ZVAPIMapper::SignedInUserHandler handler;
    return handler;
}

constexpr const char* kCustomerHeader = "CUSTOMER";
constexpr const char* kCustomerCode = "ZV";
constexpr const char* kAcceptHeader = "ACCEPT";
constexpr const char* kAcceptValue = "application/vnd.pranvel-v1+json";
constexpr const char* kContentTypeHeader = "CONTENT_TYPE";
constexpr const char* kContentTypeValue = "application/json";
constexpr const char* kTokenHeader = "TOKEN";

constexpr const char* kDeviceDomain = "com.pranvel.orvel";
constexpr const char* kDeviceKey = "Qx4TbnRw2Lp9Kez";

constexpr const char* kUnknownError = "Unknown error";
constexpr const char* kErrorTitle = "Error";
constexpr const char* kWarningTitle = "Warning";

using Handler = std::function<void(const net::HttpResponse&)>;

// What a request without a set-up connection fails with.
net::HttpError noConnectionError()
{
    return net::HttpError{"transport", 0, "The API client has no connection set up."};
}

std::shared_ptr<net::HttpClient> sharedClient()
{
    auto manager = rest::RestObjectManager::shared();
    return manager ? manager->httpClient() : nullptr;
}

// Hands the request to the shared client. Without one the request fails as
// a request without a connection would, on a later turn of the main loop.
void send(const std::shared_ptr<net::HttpClient>& client, const std::string& method, const std::string& path,
          const std::optional<Dictionary>& parameters, Handler handler)
{
    if (client) {
        client->request(method, path, parameters, std::move(handler));
        return;
    }
    foundation::dispatchMain([handler = std::move(handler)] {
        net::HttpResponse response;
        response.error = noConnectionError();
        handler(response);
    });
}

// The answer as JSON: the client's decoding, else the body decoded here.
std::optional<Value> decodedBody(const net::HttpResponse& response)
{
    if (response.json)
        return response.json;
    if (!response.hasBody())
        return std::nullopt;
    foundation::JsonCleaning cleaning;   // the client's decoding would have cleaned (and said so) too
    return foundation::parseJson(response.body, nullptr, &cleaning);
}

std::optional<Dictionary> jsonObject(const net::HttpResponse& response)
{
    auto body = decodedBody(response);
    if (!body || !body->dictionary())
        return std::nullopt;
    return *body->dictionary();
}

// Text of a value: a string as it is, a number as its description.
std::optional<std::string> textOf(const Value* value)
{
    if (!value)
        return std::nullopt;
    if (value->isString())
        return value->string();
    if (value->isNumber())
        return value->stringValue();
    return std::nullopt;
}

const Value* at(const Value* value, const std::string& key) { return value ? value->find(key) : nullptr; }
const Value* at(const Value* value, std::size_t index)
{
    const auto* array = value ? value->array() : nullptr;
    return array && index < array->size() ? &(*array)[index] : nullptr;
}

bool refusedToken(const net::HttpResponse& response)
{
    return response.status == 401 || (response.error && response.error->domain == "http" && response.error->code == 401);
}

std::shared_ptr<Error> makeError(std::optional<std::string> title, std::optional<std::string> message)
{
    auto error = Error::create();
    error->setErrorTitle(std::move(title));
    error->setErrorMessage(std::move(message));
    return error;
}

Dictionary userIdAnswer() { return Dictionary{{"user_id", Value("")}}; }

void addDeviceFields(Dictionary& body)
{
    body["udid"] = services::DeviceIdentifier::identifierForDomain(kDeviceDomain, kDeviceKey);
    body["device_name"] = services::DeviceIdentifier::deviceName();
    body["device_type"] = services::DeviceIdentifier::modelName();
}

// The customer, accept and content-type headers of a JSON request.
void setJsonHeaders(net::HttpClient* client)
{
    client->setDefaultHeader(kCustomerHeader, std::string(kCustomerCode));
    client->setDefaultHeader(kAcceptHeader, std::string(kAcceptValue));
    client->setDefaultHeader(kContentTypeHeader, std::string(kContentTypeValue));
}

// Sign-in and re-validation: the encoding first, then the headers.
void prepareAuthentication(net::HttpClient* client)
{
    if (!client)
        return;
    client->setParameterEncoding(net::HttpClient::ParameterEncoding::JSON);
    setJsonHeaders(client);
}

void setTokenHeader(net::HttpClient* client)
{
    if (client)
        client->setDefaultHeader(kTokenHeader, foundation::Keychain::get(ZVAPIMapper::kTokenKeychainItem));
}

// The shared object manager, its token header set, for a content request.
// Without one the failure is queued on the main queue and nullptr returned.
std::shared_ptr<rest::RestObjectManager> contentManager(const ZVAPIMapper::ContentFailure& onFailure)
{
    auto manager = rest::RestObjectManager::shared();
    if (!manager) {
        if (onFailure)
            foundation::dispatchMain([onFailure] { onFailure(noConnectionError()); });
        return nullptr;
    }
    setTokenHeader(manager->httpClient().get());
    return manager;
}

// A mapping failure handed on as it came: the REST layer already calls it on
// the main queue.
ZVAPIMapper::ContentFailure forwardFailure(ZVAPIMapper::ContentFailure onFailure)
{
    return [onFailure](const net::HttpError& error) {
        if (onFailure)
            onFailure(error);
    };
}

// A content answer that was not saved: the copies of files it moved stay
// with their records.
ZVAPIMapper::ContentFailure keepingMovedCopies(ZVAPIMapper::ContentFailure onFailure)
{
    return [onFailure](const net::HttpError& error) {
        Asset::keepMovedCopies();
        if (onFailure)
            onFailure(error);
    };
}

// The callbacks, each queued on the main queue; empty ones are skipped.
void queueSuccess(const ZVAPIMapper::DictionaryCallback& callback, Dictionary answer)
{
    if (callback)
        foundation::dispatchMain([callback, answer = std::move(answer)] { callback(answer); });
}

void queueSuccess(const ZVAPIMapper::ValueCallback& callback, Value answer)
{
    if (callback)
        foundation::dispatchMain([callback, answer = std::move(answer)] { callback(answer); });
}

void queueFailure(const ZVAPIMapper::AccountFailure& callback, std::shared_ptr<Error> error,
                  std::optional<Dictionary> details)
{
    if (callback)
        foundation::dispatchMain(
            [callback, error = std::move(error), details = std::move(details)] { callback(error, details); });
}

void queueFailure(const ZVAPIMapper::ErrorCallback& callback, std::shared_ptr<Error> error)
{
    if (callback)
        foundation::dispatchMain([callback, error = std::move(error)] { callback(error); });
}

// A user id the store can file the user under: an integral number within
// 64 bits, or text of decimal digits. A larger number is refused rather
// than capped: capped, it would name another user than the answer's.
std::optional<std::int64_t> usableUserId(const Value* id)
{
    if (!id)
        return std::nullopt;
    switch (id->kind()) {
    case Value::Kind::Int:
        return id->intValue();
    case Value::Kind::UInt:
        return std::nullopt;   // only numbers beyond 64-bit signed decode as unsigned
    case Value::Kind::Double: {
        // 2^63 is exactly representable; at or beyond it the id does not fit.
        const double value = id->doubleValue();
        if (std::isfinite(value) && std::floor(value) == value && value >= -9223372036854775808.0
            && value < 9223372036854775808.0)
            return static_cast<std::int64_t>(value);
        return std::nullopt;
    }
    case Value::Kind::String: {
        const std::string text = *id->string();
        if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) {
                return c >= '0' && c <= '9';
            }))
            return std::nullopt;
        return id->intValue();
    }
    default:
        return std::nullopt;
    }
}

// Makes the answer's user the active user and keeps its token. The user
// object needs an id and a token; without either nothing is touched and
// the answer counts as a failure.
bool storeUser(const Value* user, const std::optional<std::string>& email)
{
    if (!user || !user->dictionary())
        return false;
    auto userId = usableUserId(user->find("id"));
    const Value* tokenValue = user->find("token");
    auto token = tokenValue ? tokenValue->string() : std::nullopt;
    if (!userId || !token || token->empty())
        return false;
    if (!activerecord::defaultContext()) {
        DIAG("No object store to keep user %d in", *userId);
        return false;
    }

    std::shared_ptr<User> record;
    if (auto found = User::whereFormat("userId == %d", *userId))
        record = found->front();
    else
        record = User::create();
    if (!record)
        return false;

    record->setAdmin(false);
    record->setUserId(*userId);
    if (email)
        record->setEmail(*email);
    record->setFirstName(textOf(user->find("fname")));
    foundation::Keychain::set(ZVAPIMapper::kTokenKeychainItem, *token);
    record->save();
    // Handed over complete, id included, so the app can remember whose the
    // token is.
    if (const auto& handler = signedInUserHandler())
        handler(record);
    return true;
}

// A sign-in answer that came without a transport error: a 200 with a JSON
// object whose user can be stored succeeds, anything else fails.
void answerSignIn(const net::HttpResponse& response, const std::optional<std::string>& email,
                  const ZVAPIMapper::DictionaryCallback& onSuccess, const ZVAPIMapper::AccountFailure& onFailure)
{
    auto object = response.status == 200 ? jsonObject(response) : std::nullopt;
    if (!object) {
        queueFailure(onFailure, nullptr, std::nullopt);
        return;
    }
    Value answer(std::move(*object));
    if (!storeUser(answer.find("user"), email)) {
        queueFailure(onFailure, makeError(kErrorTitle, kUnknownError), std::nullopt);
        return;
    }
    queueSuccess(onSuccess, userIdAnswer());
}

// The usage profile of a sign-up option; the flags are texts.
Dictionary usageProfile(std::int32_t option)
{
    auto flag = [](bool on) { return Value(on ? "true" : "false"); };
    switch (option) {
    case 2:
    case 3:
    case 4:
        return Dictionary{{"Fitness professional", flag(option == 2)},
                          {"Healthcare professional", flag(option == 3)},
                          {"Home Fitness", flag(option == 4)}};
    default:
        return {};
    }
}

// Seconds east of UTC of the local time zone at that moment.
int localOffsetAt(foundation::Date date)
{
    std::time_t t = static_cast<std::time_t>(std::floor(date.seconds));
    std::tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    return static_cast<int>(local.tm_gmtoff);
}

} // namespace

std::shared_ptr<ZVAPIMapper> ZVAPIMapper::create()
{
    auto mapper = foundation::construct<ZVAPIMapper>();
    mapper->init();
    return mapper;
}

void ZVAPIMapper::init()
{
    waitingForUserLoading_ = false;
    initializeObjectStore();
}

void ZVAPIMapper::setSignedInUserHandler(SignedInUserHandler handler) { signedInUserHandler() = std::move(handler); }

std::string ZVAPIMapper::apiEndpoint() const { return OXConfigService::shared().apiEndpoint(); }

std::string ZVAPIMapper::baseURL() const { return apiEndpoint() + "/m/zv/"; }

void ZVAPIMapper::initializeObjectStore()
{
    registerEntityClasses();
    auto& coreData = CoreDataManager::instance();

    // 1. The object manager, against the API's base URL, and the HTTP client
    // every request of the run goes through.
    auto manager = std::make_shared<store::ObjectManager>(baseURL());
    auto client = net::HttpClient::create(baseURL());

    // 2. The answers' date format, for every mapping (once per process).
    auto formats = store::EntityMapping::defaultDateFormats();
    if (std::find(formats.begin(), formats.end(), kDateFormat) == formats.end())
        store::EntityMapping::addDefaultDateFormat(kDateFormat);

    // 3. The object store over the application's model.
    auto model = coreData.managedObjectModel();
    auto objectStore = std::make_shared<store::ManagedObjectStore>(model);
    manager->setManagedObjectStore(objectStore);

    // 4-7. The store file in Documents, with its main context (which keeps
    // the index that finds records by their identification attribute).
    std::string path = coreData.applicationDocumentsDirectory() + "/" + coreData.databaseName();
    DIAG_NOTE("%@", path);
    std::string error;
    if (!model)
        DIAG("No object model: the store stays closed");
    else if (!objectStore->addSQLitePersistentStore(path, &error))
        DIAG("The store could not be opened: %@", error);

    // 8-10. Mappings and the answers they apply to.
    auto classMapping = buildMappings();
    manager->addResponseDescriptor(std::make_shared<store::ResponseDescriptor>(classMapping, "releases", "class"));
    manager->addResponseDescriptor(
        std::make_shared<store::ResponseDescriptor>(classMapping, "releases/:release_id", "class"));

    // 11.
    store::ObjectManager::setShared(manager);
    rest::RestObjectManager::setShared(std::make_shared<rest::RestObjectManager>(std::move(client), std::move(manager)));
}

// --- Account ---

void ZVAPIMapper::authenticateUserWithEmail(const std::string& email, const std::string& password,
                                            DictionaryCallback onSuccess, AccountFailure onFailure)
{
    auto client = sharedClient();
    prepareAuthentication(client.get());
    Dictionary body{{"email", email}, {"password", password}};
    addDeviceFields(body);

    send(client, "POST", "auth.json", body, [email, onSuccess, onFailure](const net::HttpResponse& response) {
        if (!response.error) {
            answerSignIn(response, email, onSuccess, onFailure);
            return;
        }
        if (response.hasBody()) {
            if (auto object = jsonObject(response)) {
                auto error = makeError(kErrorTitle, textOf(Value(*object).find("user_msg")));
                error->setErrorDetails(std::move(object));
                queueFailure(onFailure, error, std::nullopt);
            } else {
                queueFailure(onFailure, makeError(std::nullopt, kUnknownError), std::nullopt);
            }
            return;
        }
        queueFailure(onFailure, makeError(kErrorTitle, response.error->localizedDescription), std::nullopt);
    });
}

void ZVAPIMapper::checkAutoLoginStatusWith(const std::string& token, DictionaryCallback onSuccess,
                                           AccountFailure onFailure)
{
    auto client = sharedClient();
    prepareAuthentication(client.get());
    Dictionary body{{"token", token}};
    addDeviceFields(body);

    const char* function = __func__;
    send(client, "POST", "auth.json", body, [function, onSuccess, onFailure](const net::HttpResponse& response) {
        if (!response.error) {
            answerSignIn(response, std::nullopt, onSuccess, onFailure);
            return;
        }
        if (refusedToken(response)) {
            auto error = Error::create();
            error->setErrorNumber(401);
            queueFailure(onFailure, error, std::nullopt);
            return;
        }
        if (response.hasBody()) {
            if (auto object = jsonObject(response)) {
                Value answer(*object);
                const Value* detail = answer.find("error");
                queueFailure(onFailure, makeError(textOf(at(detail, "title")), textOf(at(detail, "message"))),
                             std::move(object));
            } else {
                queueFailure(onFailure, makeError(std::nullopt, kUnknownError), std::nullopt);
            }
            return;
        }
        foundation::diagNote(function, __LINE__, "NetWork Error");
        queueFailure(onFailure, makeError(kErrorTitle, response.error->localizedDescription), std::nullopt);
    });
}

void ZVAPIMapper::signupUserWithEmail(const std::string& email, const std::string& firstName,
                                      const std::string& password, std::int32_t orvelOption,
                                      DictionaryCallback onSuccess, AccountFailure onFailure)
{
    auto client = sharedClient();
    if (client) {
        setJsonHeaders(client.get());
        client->setParameterEncoding(net::HttpClient::ParameterEncoding::JSON);
    }
    Dictionary user{{"name", firstName}, {"password", password}, {"email", email}, {"country", "AU"}};
    Dictionary body{{"user", std::move(user)}, {"usage_profile", usageProfile(orvelOption)}};

    send(client, "POST", "registration", body, [email, onSuccess, onFailure](const net::HttpResponse& response) {
        auto object = jsonObject(response);
        if (!response.error) {
            if (response.status == 201 && object) {
                Value answer(*object);
                if (!storeUser(at(answer.find("response"), "user"), email)) {
                    queueFailure(onFailure, makeError(kErrorTitle, kUnknownError), std::nullopt);
                    return;
                }
                queueSuccess(onSuccess, userIdAnswer());
                return;
            }
            if (object && object->count("errors")) {
                Value answer(*object);
                const Value* message = at(at(at(answer.find("errors"), 0), "messages"), 0);
                queueFailure(onFailure, makeError(std::nullopt, textOf(message)), std::move(object));
                return;
            }
            queueFailure(onFailure, makeError(std::nullopt, kUnknownError), std::move(object));
            return;
        }
        if (object) {
            Value answer(*object);
            const Value* code = at(at(at(at(answer.find("errors"), 0), "messages"), 0), "code");
            queueFailure(onFailure, makeError(std::nullopt, textOf(code)), std::move(object));
            return;
        }
        // No answer at all: what the transport says, as sign-in reports it.
        if (response.error->domain == "transport") {
            queueFailure(onFailure, makeError(kErrorTitle, response.error->localizedDescription), std::nullopt);
            return;
        }
        queueFailure(onFailure, makeError(std::nullopt, kUnknownError), std::nullopt);
    });
}

void ZVAPIMapper::resetPassword(const std::string& email, ValueCallback onSuccess, ErrorCallback onFailure)
{
    auto client = sharedClient();
    if (client)
        client->setDefaultHeader(kCustomerHeader, std::string(kCustomerCode));
    Dictionary body{{"email", email}};

    send(client, "POST", "user/password_reset", body, [onSuccess, onFailure](const net::HttpResponse& response) {
        if (!response.error) {
            if (response.status == 201)
                queueSuccess(onSuccess, decodedBody(response).value_or(Value()));
            else
                queueFailure(onFailure, makeError(std::nullopt, kUnknownError));
            return;
        }
        if (response.hasBody()) {
            auto object = jsonObject(response);
            queueFailure(onFailure, object ? makeError(std::nullopt, textOf(Value(*object).find("user_msg")))
                                           : Error::create());
            return;
        }
        queueFailure(onFailure, makeError(kWarningTitle, response.error->localizedDescription));
    });
}

void ZVAPIMapper::sendCertificationDetailsWithEmail(const std::string& email, const std::string& country,
                                                    foundation::Date date, DictionaryCallback onSuccess,
                                                    ErrorCallback onFailure)
{
    auto client = sharedClient();
    if (client) {
        setJsonHeaders(client.get());
        setTokenHeader(client.get());
        // The object manager sends JSON as the client does: one encoding.
        client->setParameterEncoding(net::HttpClient::ParameterEncoding::JSON);
    }
    foundation::DateFormatter formatter("dd-MM-yyyy");
    formatter.setTimeZoneOffset(localOffsetAt(date));
    Dictionary body{{"email", email}, {"country", country}, {"certification_date", formatter.format(date)}};

    send(client, "POST", "certifications", body, [onSuccess, onFailure](const net::HttpResponse& response) {
        if (!response.error && (response.status == 200 || response.status == 201))
            queueSuccess(onSuccess, Dictionary{{"", Value("")}});
        else
            queueFailure(onFailure, makeError(std::nullopt, kUnknownError));
    });
}

// --- Content ---

void ZVAPIMapper::loadClassesForType(const std::optional<Value>&, DictionaryCallback onSuccess,
                                     ContentFailure onFailure)
{
    auto manager = contentManager(onFailure);
    if (!manager)
        return;
    // The REST layer queues its callbacks on the main queue after the save.
    manager->getObjectsAtPath(
        "releases", std::nullopt,
        [onSuccess](const std::vector<std::shared_ptr<store::ManagedObject>>& mapped) {
            // Content that changed may name files a downloaded class lacks
            // (this class or any other that shares what changed); copies of
            // files that moved go once no record names them.
            ZVClass::revokeIncompleteDownloads();
            Asset::deleteMovedCopies();
            if (onSuccess)
                onSuccess({});
        },
        keepingMovedCopies(forwardFailure(onFailure)));
}

void ZVAPIMapper::loadClassDetails(const std::shared_ptr<ZVClass>& cls, DictionaryCallback onSuccess,
                                   ContentFailure onFailure)
{
    auto manager = contentManager(onFailure);
    if (!manager)
        return;
    const std::int64_t classId = cls ? cls->classId().value_or(0) : 0;
    const char* function = __func__;
    manager->getObjectsAtPath(
        foundation::format("releases/%d", classId), std::nullopt,
        [function, onSuccess](const std::vector<std::shared_ptr<store::ManagedObject>>& mapped) {
            // Fresh details: nothing is left to fetch again, and content that
            // changed may name files a downloaded class lacks.
            for (const auto& object : mapped)
                if (auto mappedClass = std::dynamic_pointer_cast<ZVClass>(object);
                    mappedClass && mappedClass->needsDetails().value_or(false)) {
                    mappedClass->setNeedsDetails(false);
                    mappedClass->save();
                }
            ZVClass::revokeIncompleteDownloads();
            Asset::deleteMovedCopies();
            for (const auto& object : mapped)
                if (auto mappedClass = std::dynamic_pointer_cast<ZVClass>(object))
                    for (const auto& track : mappedClass->tracks())
                        foundation::diagNote(function, __LINE__, "%@", track->description());
            if (onSuccess)
                onSuccess({});
        },
        keepingMovedCopies(forwardFailure(onFailure)));
}

void ZVAPIMapper::deleteClassFromMobileWithClassID(const std::string& classId, std::int32_t, ValueCallback onSuccess,
                                                   StatusFailure onFailure)
{
    const std::string url = baseURL() + "releases/" + classId + "/status?downloaded=false";
    auto client = sharedClient();
    setTokenHeader(client.get());

    send(client, "PUT", url, std::nullopt, [onSuccess, onFailure](const net::HttpResponse& response) {
        if (!response.error && response.status == 200) {
            queueSuccess(onSuccess, decodedBody(response).value_or(Value()));
            return;
        }
        if (onFailure)
            foundation::dispatchMain([onFailure, error = response.error] { onFailure(error); });
    });
}
