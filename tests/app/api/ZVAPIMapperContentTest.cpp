/*
 * Drives ZVAPIMapper's class list, class details and removal report against the test API server
 * and checks what ends up in the store. Each load goes through wait(), which hands the mapper a
 * success and a failure callback and pumps the run loop until one fires. At that moment it records
 * how many classes are stored and whether the store context still has unsaved changes.
 * expectSameShape compares a stored class's sequences, exercises, photos and tracks with a catalog
 * JSON object by their id lists, so order counts. catalogSettings keeps the catalog small, but
 * every nested array still has more than one element, so reordering can be seen.
 */
#include "app/ZVNotifications.h"
#include "app/api/Asset.h"
#include "app/api/ClassSequence.h"
#include "app/api/CoreDataManager.h"
#include "app/api/Exercise.h"
#include "app/api/Track.h"
#include "app/api/ZVClass.h"
#include "platform/net/HttpClient.h"
#include "platform/store/Context.h"
#include "tests/support/app/ApiServerTest.h"

#include <algorithm>

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

namespace {

// What one load reported, captured inside the callback; pendingChangesAtCallback starts true, so a
// load whose callback never ran fails the tests that expect false.
struct ContentOutcome {
    int calls = 0;
    std::optional<Dictionary> success;
    std::optional<net::HttpError> error;
    std::size_t classesAtCallback = 0;
    bool pendingChangesAtCallback = true;
};

// Collects the "id" of each element of a JSON array; a null pointer or a non-array gives an empty
// list. Each element must carry an "id", since its find result is used directly.
std::vector<std::int64_t> idsOf(const Value* array)
{
    std::vector<std::int64_t> ids;
    if (array && array->array())
        for (const auto& item : *array->array())
            ids.push_back(item.find("id")->intValue());
    return ids;
}

// Reads each record's id through a member-function pointer such as &Track::trackId; a record
// without an id shows as -1, so the difference is visible in the compared lists.
template <class T, class Id>
std::vector<std::int64_t> idsOf(const std::vector<std::shared_ptr<T>>& records, Id id)
{
    std::vector<std::int64_t> ids;
    for (const auto& record : records)
        ids.push_back(((*record).*id)().value_or(-1));
    return ids;
}

// The class's nested arrays (sequences, their exercises, the exercises'
// photos, the playlist's tracks) turned around.
Value reversed(Value cls)
{
    // Absent or non-array values are left as they are.
    auto flip = [](Value* v) {
        if (v && v->array())
            std::reverse(v->array()->begin(), v->array()->end());
    };
    auto& c = *cls.dictionary();
    flip(&c["sequences"]);
    for (auto& sequence : *c["sequences"].array()) {
        flip(&(*sequence.dictionary())["exercises"]);
        for (auto& exercise : *(*sequence.dictionary())["exercises"].array())
            flip(&(*exercise.dictionary())["photos"]);
    }
    flip(&(*c["playlist"].dictionary())["tracks"]);
    return cls;
}

} // namespace

class ZVAPIMapperContentTest : public ApiServerTest {
protected:
    // Four classes, each with three sequences of three exercises of two photos each, and four
    // tracks per playlist; the details test counts on exactly four tracks.
    contentserver::CatalogSettings catalogSettings() const override
    {
        auto settings = ContentServerTest::catalogSettings();
        settings.classes = 4;
        settings.sequences = 3;
        settings.exercises = 3;
        settings.photos = 2;
        settings.tracks = 4;
        return settings;
    }

    // Both callbacks share one heap-allocated outcome, so a callback that arrives after this
    // returns still writes to live memory. The first check shows the mapper never answers before
    // start returns. runUntilIdle after the first answer gives a second callback the chance to
    // arrive, so the final check catches a double call.
    ContentOutcome wait(const std::function<void(ZVAPIMapper::DictionaryCallback, ZVAPIMapper::ContentFailure)>& start)
    {
        auto outcome = std::make_shared<ContentOutcome>();
        auto seen = [outcome] {
            ++outcome->calls;
            // value_or turns "no classes" into an empty set, so 0 is recorded rather than the
            // lambda failing.
            outcome->classesAtCallback = ZVClass::all().value_or(ZVClass::Objects{}).size();
            outcome->pendingChangesAtCallback = CoreDataManager::instance().managedObjectContext()->hasChanges();
        };
        start(
            [outcome, seen](const Dictionary& d) {
                seen();
                outcome->success = d;
            },
            [outcome, seen](const net::HttpError& e) {
                seen();
                outcome->error = e;
            });
        EXPECT_EQ(outcome->calls, 0);
        EXPECT_TRUE(runUntil([outcome] { return outcome->calls > 0; }));
        runUntilIdle();
        EXPECT_EQ(outcome->calls, 1);
        return *outcome;
    }

    ContentOutcome loadList()
    {
        return wait([&](auto ok, auto fail) { mapper->loadClassesForType(std::nullopt, ok, fail); });
    }
    ContentOutcome loadDetails(const std::shared_ptr<ZVClass>& cls)
    {
        return wait([&](auto ok, auto fail) { mapper->loadClassDetails(cls, ok, fail); });
    }

    // Stores the demo token under the keychain item the mapper reads; tests that check the TOKEN
    // header compare it with the returned value.
    std::string signIn()
    {
        std::string token = demoToken();
        foundation::Keychain::set(kTokenKeychainItem, token);
        return token;
    }

    // Returns the first match, or nullptr when whereFormat finds nothing.
    static std::shared_ptr<ZVClass> storedClass(std::int64_t id)
    {
        auto found = ZVClass::whereFormat("classId == %d", id);
        return found ? found->front() : nullptr;
    }

    // A class kept only on this device.
    static std::shared_ptr<ZVClass> localClass(std::int64_t id)
    {
        auto cls = ZVClass::create();
        cls->setClassId(id);
        cls->setName(std::string("Only here"));
        cls->setDownloaded(true);
        EXPECT_TRUE(cls->save());
        return cls;
    }

    // The stored class matches the JSON object's nested records, in order.
    static void expectSameShape(const ZVClass& cls, const Value& json)
    {
        // Each level's id lists are compared before the loop descends into it, so a count mismatch
        // is reported where it arises.
        const auto sequences = cls.sequences();
        EXPECT_EQ(idsOf(sequences, &ClassSequence::sequenceId), idsOf(json.find("sequences")));
        for (std::size_t s = 0; s < sequences.size(); ++s) {
            const Value& sequenceJson = (*json.find("sequences")->array())[s];
            auto exercises = sequences[s]->exercises();
            EXPECT_EQ(idsOf(exercises, &Exercise::exerciseId), idsOf(sequenceJson.find("exercises")));
            for (std::size_t e = 0; e < exercises.size(); ++e)
                EXPECT_EQ(idsOf(exercises[e]->photos(), &Asset::assetId),
                          idsOf((*sequenceJson.find("exercises")->array())[e].find("photos")));
        }
        // findPath reaches the tracks nested under "playlist".
        EXPECT_EQ(idsOf(cls.tracks(), &Track::trackId), idsOf(json.findPath("playlist.tracks")));
        EXPECT_EQ(cls.name(), json.find("name")->string());
    }

    const Array& catalogClasses() { return *server().catalogJson().array(); }
};

// Class 9999 is absent from the catalog, so the store must hold the catalog's classes plus one
// after the list loads.
TEST_F(ZVAPIMapperContentTest, TheListMapsEveryClassAndKeepsClassesItNoLongerHas)
{
    const std::string token = signIn();
    localClass(9999);

    auto outcome = loadList();
    ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->localizedDescription : "");
    EXPECT_EQ(*outcome.success, Dictionary{});
    // The records were saved before the callback ran.
    EXPECT_EQ(outcome.classesAtCallback, catalogClasses().size() + 1);
    EXPECT_FALSE(outcome.pendingChangesAtCallback);

    for (const auto& json : catalogClasses()) {
        auto cls = storedClass(json.find("id")->intValue());
        ASSERT_TRUE(cls);
        expectSameShape(*cls, json);
    }
    auto kept = storedClass(9999);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name(), "Only here");

    // The sign-in token must travel as the TOKEN header on the single GET to releases.
    auto request = onlyRequestTo("releases");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("TOKEN"), token);
}

// Marking the class and all its files as downloaded first shows that a details load rewrites the
// nested records without clearing the class's download flag.
TEST_F(ZVAPIMapperContentTest, DetailsKeepTheAnswersOrderAndTheLocalDownloadState)
{
    signIn();
    ASSERT_TRUE(loadList().success);
    const Value& listed = catalogClasses().front();
    const std::int64_t id = listed.find("id")->intValue();
    auto cls = storedClass(id);
    ASSERT_TRUE(cls);
    // Downloaded with every file it names.
    for (const auto& asset : cls->files()) {
        ASSERT_TRUE(asset);
        asset->setDownloaded(true);
        asset->setAssetLocalPath("/Downloads/" + std::to_string(asset->assetId().value_or(0)));
    }
    cls->setDownloaded(true);
    ASSERT_TRUE(cls->save());

    // Same class, nested arrays turned around: the store follows the answer.
    const Value details = reversed(listed);
    // Answers the details path with the reversed class under "class", so every nested array
    // arrives in the opposite order from the list.
    server().hookStatus("/m/zv/releases/" + std::to_string(id), 200,
                        foundation::toJson(Value(Dictionary{{"class", details}})));
    // Cleared so that only log lines from the details load are counted.
    logLines.clear();
    auto outcome = loadDetails(cls);
    ASSERT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.pendingChangesAtCallback);

    // The same object is found again by id, and the class count stays at the catalog size, so
    // details update the record in place instead of adding one.
    EXPECT_EQ(storedClass(id), cls);
    EXPECT_EQ(cls->downloaded(), true);
    expectSameShape(*cls, details);
    EXPECT_EQ(ZVClass::all()->size(), catalogClasses().size());

    // One log line per track, in order, naming the record only ("Track/7").
    std::vector<std::string> logged, expected;
    for (const auto& line : logLines)
        if (line.rfind("loadClassDetails [Line ", 0) == 0)
            logged.push_back(line.substr(line.find("] ") + 2));
    for (const auto& track : cls->tracks())
        expected.push_back(track->description());
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(expected.size(), 4u);
}

// A 404 surfaces as an "http" error, and the local record keeps its name and download flag.
TEST_F(ZVAPIMapperContentTest, DetailsOfAClassTheServerDoesNotKnowFailAndKeepTheRecord)
{
    signIn();
    auto cls = localClass(9999);
    auto outcome = loadDetails(cls);

    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, "http");
    EXPECT_EQ(outcome.error->code, 404);
    EXPECT_EQ(onlyRequestTo("releases/9999").method, "GET");
    EXPECT_EQ(storedClass(9999), cls);
    EXPECT_EQ(cls->name(), "Only here");
    EXPECT_EQ(cls->downloaded(), true);
}

// The first load shows the token becomes the client's default header; once the keychain entry is
// erased, the next load must drop that default too.
TEST_F(ZVAPIMapperContentTest, AListWithoutAStoredTokenSendsNoTokenHeader)
{
    const std::string token = signIn();
    ASSERT_TRUE(loadList().success);
    EXPECT_EQ(client()->defaultHeader("TOKEN"), token);

    foundation::Keychain::erase(kTokenKeychainItem);
    server().clearRequests();
    auto outcome = loadList();
    EXPECT_FALSE(onlyRequestTo("releases").header("TOKEN"));
    EXPECT_FALSE(client()->defaultHeader("TOKEN"));
    ASSERT_TRUE(outcome.error);   // the server wants a token
    EXPECT_EQ(outcome.error->code, 401);
}

// Unparsable or wrongly shaped 200 bodies give "mapping" errors, a 500 gives "http", and a body
// over the lowered size limit gives "transport"; each must carry a description.
TEST_F(ZVAPIMapperContentTest, AnswersTheStoreCannotTakeFailWithTheRestLayersError)
{
    signIn();
    struct Case {
        int status;
        std::string body;
        const char* domain;
    } cases[] = {
        {200, "not json", "mapping"},
        {200, R"({"releases": []})", "mapping"},   // no "class" in the answer
        {200, "42", "mapping"},
        {500, R"({"user_msg": "down"})", "http"},
        // Larger than the client takes (here a limit of 1 MB): refused
        // before it fills memory.
        {200, "{\"class\": [" + std::string(1 << 20, ' ') + "]}", "transport"},
    };
    // The limit must start at the client default, and the Restore guard puts it back when the
    // scope ends, including an early ASSERT return, so later tests see the default.
    ASSERT_EQ(client()->largestAnswer(), net::HttpClient::kLargestAnswer);
    client()->setLargestAnswer(1 << 20);
    struct Restore {
        ~Restore() { client()->setLargestAnswer(net::HttpClient::kLargestAnswer); }
    } restore;
    for (const auto& c : cases) {
        // Only the first 40 characters label a failing case, which keeps the 1 MB body out of the
        // output.
        const std::string shown = c.body.substr(0, 40);
        // Clears the previous case's hook so that only this case's answer is served.
        server().resetHooks();
        server().hookStatus("/m/zv/releases", c.status, c.body);
        auto outcome = loadList();
        ASSERT_TRUE(outcome.error) << shown;
        EXPECT_EQ(outcome.error->domain, c.domain) << shown;
        EXPECT_FALSE(outcome.error->localizedDescription.empty()) << shown;
    }
    // With the server stopped, the load fails in the transport domain; ZVClass::all() is still
    // falsy because no case stored a class.
    server().stop();
    auto offline = loadList();
    ASSERT_TRUE(offline.error);
    EXPECT_EQ(offline.error->domain, "transport");
    EXPECT_FALSE(ZVClass::all());
}

// Each of the four classes has one bad value: two names with invalid characters, one id out of
// number range and one total_time out of range. Text is cleaned and an out-of-range optional field
// is left empty, but the record with an unusable id is skipped, leaving three.
TEST_F(ZVAPIMapperContentTest, OneBadValueCostsThatValueNotTheList)
{
    signIn();
    server().hookStatus("/m/zv/releases", 200,
                        "{\"class\": [{\"id\": 101, \"name\": \"bad \xff byte\"},"
                        R"( {"id": 102, "name": "alone \ud800"},)"
                        R"( {"id": 1e400, "name": "no usable id"},)"
                        R"( {"id": 104, "name": "Long", "total_time": 1e400}]})");

    auto outcome = loadList();
    ASSERT_TRUE(outcome.success) << outcome.error->localizedDescription;
    EXPECT_EQ(ZVClass::all().value_or(ZVClass::Objects{}).size(), 3u);
    ASSERT_TRUE(storedClass(101));
    EXPECT_EQ(storedClass(101)->name(), "bad \xef\xbf\xbd byte");
    ASSERT_TRUE(storedClass(102));
    EXPECT_EQ(storedClass(102)->name(), "alone \xef\xbf\xbd");
    ASSERT_TRUE(storedClass(104));
    EXPECT_FALSE(storedClass(104)->totalTime());
    // Said in the log: what was cleaned, and the record left out.
    auto logged = [&](const std::string& text) {
        return std::any_of(logLines.begin(), logLines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // Two numbers (the two 1e400 values) and two texts are counted in one summary line.
    EXPECT_TRUE(logged("2 numbers out of range, 2 texts with invalid characters"));
    EXPECT_TRUE(logged("Skipping a record of ZVClass whose id is "));
}

// report runs deleteClassFromMobileWithClassID until one callback fires and records which one. The
// failure callback takes an optional error: a 204 reaches it with none, while a 404 or a stopped
// server brings an HttpError.
TEST_F(ZVAPIMapperContentTest, RemovalReportSucceedsOnlyOnA200)
{
    const std::string token = signIn();
    const std::string id = std::to_string(catalogClasses().front().find("id")->intValue());
    const std::string path = "/m/zv/releases/" + id + "/status";

    struct Outcome {
        std::optional<Value> answer;
        bool failed = false;
        std::optional<net::HttpError> error;
    };
    auto report = [&](const std::string& classId) {
        Outcome outcome;
        bool done = false;
        mapper->deleteClassFromMobileWithClassID(
            classId, 0,
            [&](const Value& v) {
                outcome.answer = v;
                done = true;
            },
            [&](const std::optional<net::HttpError>& e) {
                outcome.failed = true;
                outcome.error = e;
                done = true;
            });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return outcome;
    };

    auto ok = report(id);
    ASSERT_TRUE(ok.answer);
    EXPECT_EQ(ok.answer->find("status")->string(), "ok");
    // The report must be a single PUT to the class's status path, with downloaded=false in the
    // query, the token header and no body.
    auto requests = server().requestsTo(path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].query, "downloaded=false");
    EXPECT_EQ(requests[0].header("TOKEN"), token);
    EXPECT_TRUE(requests[0].body.empty());

    server().hookStatus(path, 204, "");
    auto noContent = report(id);
    EXPECT_TRUE(noContent.failed);
    EXPECT_FALSE(noContent.error);   // delivered, just not a 200

    auto unknown = report("9999");
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->code, 404);

    server().stop();
    auto offline = report(id);
    ASSERT_TRUE(offline.error);
    EXPECT_EQ(offline.error->domain, "transport");
}
