/*
 * Tests the ActiveRecord mixin against the app's store: finders with text, format-bound and
 * dictionary conditions, creating and updating from remote values, mapping remote keys, saving,
 * deleting, and the exists helper. ActiveRecordTest builds on StoreTest, whose context the static
 * finders use by default. Its helpers only create objects in that context and never save them, so
 * a later save() or reopen() shows what actually reached the file. ActiveRecordOwnModelTest
 * instead opens a model of its own to reach floating-point attributes, declared mappings and
 * nested objects. Log capture starts with recordLog(), and logLines then holds every line written
 * after that call.
 */
#include "app/api/ActiveRecord.h"
#include "app/api/Playlist.h"
#include "app/api/Track.h"
#include "app/api/User.h"
#include "app/api/ZVClass.h"
#include "platform/foundation/Json.h"
#include "platform/store/ObjectModel.h"
#include "tests/support/app/StoreTestSupport.h"

#include <algorithm>
#include <set>

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

namespace {

// Collects each object's id into a set, so comparisons ignore fetch order. An absent result gives
// an empty set, and an object whose id is absent adds -1.
template <class T>
std::set<std::int64_t> ids(const std::optional<std::vector<std::shared_ptr<T>>>& objects,
                           std::optional<std::int64_t> (T::*id)() const)
{
    std::set<std::int64_t> out;
    for (const auto& o : objects.value_or(std::vector<std::shared_ptr<T>>{}))
        out.insert(((*o).*id)().value_or(-1));
    return out;
}

// Fetches every row of the named entity straight from the given context, bypassing ActiveRecord.
// Absent rows count as 0, as for an empty table.
std::size_t rowCount(store::Context& context, const std::string& entity)
{
    auto rows = context.fetch(entity);
    return rows ? rows->size() : 0;
}

} // namespace

// Both helpers insert an object into the store that StoreTest sets up and leave it unsaved, so the
// context has pending changes until something saves.
class ActiveRecordTest : public StoreTest {
protected:
    std::shared_ptr<ZVClass> addClass(std::int64_t id, const std::string& name, const std::string& status = "live")
    {
        auto c = ZVClass::create();
        c->setClassId(id);
        c->setName(name);
        c->setStatus(status);
        return c;
    }
    std::shared_ptr<User> addUser(std::int64_t id, const std::string& lastName = "Doe")
    {
        auto u = User::create();
        u->setUserId(id);
        u->setLastName(lastName);
        return u;
    }
};

// A finder answers an absent optional, never an empty vector, whether nothing matches or the
// condition itself fails.
TEST_F(ActiveRecordTest, FindingNothingAnswersAbsentNotAnEmptyList)
{
    // The store starts empty, so both all() and where() are absent before anything is added.
    EXPECT_FALSE(ZVClass::all());
    EXPECT_FALSE(ZVClass::where("classId == 12"));

    addClass(12, "Abs");
    ASSERT_TRUE(ZVClass::all());
    EXPECT_EQ(ZVClass::all()->size(), 1u);

    recordLog();
    // The list covers a miss by value, a dictionary miss, an unknown key, text that does not parse
    // and a placeholder with no argument. The last three must also log a reason.
    const ActiveRecord<ZVClass>::Condition nothing[] = {
        std::string("classId == 99"),
        Dictionary{{"name", "Core"}},
        std::string("noSuchKey == 1"),   // the fetch fails
        std::string("classId =="),       // does not parse
        std::string("classId == %d"),    // a placeholder without its argument
    };
    for (const auto& condition : nothing) {
        auto found = ZVClass::where(condition);
        EXPECT_FALSE(found);
        // value_or here shows that callers who collapse the absent result still get zero objects.
        EXPECT_EQ(found.value_or(ZVClass::Objects{}).size(), 0u);
    }
    EXPECT_FALSE(logLines.empty());   // the faulty conditions say why

    // A null predicate selects every object.
    EXPECT_EQ(ids(ZVClass::where(std::shared_ptr<const store::Predicate>()), &ZVClass::classId),
              (std::set<std::int64_t>{12}));

    // Without a store there is nothing to find or make.
    store::ObjectManager::setShared(nullptr);
    EXPECT_FALSE(ZVClass::all());
    EXPECT_FALSE(ZVClass::whereFormat("classId == %d", 12));
    EXPECT_FALSE(ZVClass::create());
}

// whereFormat binds its arguments into the predicate and must find the same objects as the
// equivalent literal text.
TEST_F(ActiveRecordTest, WhereFormatBindsItsArguments)
{
    addUser(7, "O'Brien");
    addUser(8);
    addUser(70);

    auto byText = User::where("userId == 7");
    auto byFormat = User::whereFormat("userId == %d", 7);
    ASSERT_TRUE(byFormat);
    EXPECT_EQ(ids(byFormat, &User::userId), (std::set<std::int64_t>{7}));
    EXPECT_EQ(ids(byFormat, &User::userId), ids(byText, &User::userId));

    // A quote in a text argument is part of the value, not of the condition.
    EXPECT_EQ(ids(User::whereFormat("lastName == %@", "O'Brien"), &User::userId), (std::set<std::int64_t>{7}));
    // The injected text is bound as a single value that no last name equals. Only the userId
    // clause matches, so the result is {8}, not every user.
    EXPECT_EQ(ids(User::whereFormat("lastName == %@ OR userId == %ld", std::string("x' OR 1 == 1"), 8L),
                  &User::userId),
              (std::set<std::int64_t>{8}));

    addClass(5, "Abs");
    // A single "=" compares like "==", and %@ accepts a foundation Value as well as text.
    EXPECT_EQ(ids(ZVClass::whereFormat("classId = %d", 5), &ZVClass::classId), (std::set<std::int64_t>{5}));
    EXPECT_EQ(ids(ZVClass::whereFormat("classId = %@", Value(5)), &ZVClass::classId), (std::set<std::int64_t>{5}));
}

TEST_F(ActiveRecordTest, DictionaryConditionsMatchEveryPairComparedAsText)
{
    addClass(12, "Abs", "live");
    addClass(13, "Abs", "draft");
    addClass(14, "Core", "live");
    addUser(1, "O'Brien");
    addUser(2, "OBrien");
    // Saving one object saves the whole context, so the cases below also run against stored rows.
    ASSERT_TRUE(ZVClass::all()->front()->save());

    // Each case lists the ids a dictionary condition must find. A pair compares the key's value as
    // text, and every pair must hold.
    struct Case {
        Dictionary condition;
        std::set<std::int64_t> classIds;
    } cases[] = {
        {{{"name", "Abs"}}, {12, 13}},
        {{{"name", "Abs"}, {"status", "live"}}, {12}},
        {{{"classId", 13}}, {13}},      // a number, bound as its text, still matches the integer column
        {{{"classId", "13"}}, {13}},
        {{{"name", "Abs' OR name == 'Core"}}, {}},
        {{}, {12, 13, 14}},             // no pairs: no restriction
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(ZVClass::where(c.condition), &ZVClass::classId), c.classIds) << Value(c.condition).description();

    // The apostrophe is bound as part of the value, so "O'Brien" matches user 1 only and not
    // "OBrien".
    EXPECT_EQ(ids(User::where(Dictionary{{"lastName", "O'Brien"}}), &User::userId), (std::set<std::int64_t>{1}));
}

TEST_F(ActiveRecordTest, CreateFromAValueThatIsNoDictionaryInsertsNothing)
{
    auto json = foundation::parseJson(R"({"user": null, "name": "", "list": []})");
    ASSERT_TRUE(json);
    // These are a null pointer, a missing key, JSON null, an empty string and an empty array. None
    // of them is a dictionary, so create() must return null and leave the context unchanged.
    const Value* absent[] = {nullptr, json->find("missing"), json->find("user"), json->find("name"), json->find("list")};
    for (const Value* value : absent) {
        EXPECT_FALSE(User::create(value));
        EXPECT_FALSE(context->hasChanges());
    }
    EXPECT_FALSE(User::create(Value()));
    EXPECT_FALSE(User::create(Value(nullptr), *context));
    EXPECT_FALSE(context->hasChanges());

    // Remote snake_case keys reach the camelCase properties through keyForRemoteKey.
    auto user = User::create(Value(Dictionary{{"user_id", 7}, {"first_name", "Ann"}}));
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->isInserted());
    EXPECT_EQ(user->userId(), 7);
    EXPECT_EQ(user->firstName(), "Ann");
}

TEST_F(ActiveRecordTest, UpdateConvertsValuesToTheAttributeTypes)
{
    auto c = addClass(12, "Abs");
    c->setLikesCount(5);
    c->setDownloaded(true);
    c->setCreatedAt(foundation::Date{1});

    // Traces each key: "1800" becomes integer 1800, 42 becomes text "42", "1" and "0" become true
    // and false, "12abc" keeps its leading digits as 12, and the date text becomes 1704164645
    // seconds. The empty string is stored as an empty string, not as a clear.
    c->update(Value(Dictionary{
        {"total_time", "1800"},
        {"name", 42},
        {"likes_count", Value()},   // the Null placeholder sets nothing
        {"public_class", "1"},
        {"downloaded", "0"},
        {"pre_chore", "12abc"},
        {"sync_to_mobile", true},
        {"created_at", "2024-01-02 03:04:05 +0000"},
        {"short_description_text", ""},
    }));
    EXPECT_EQ(c->totalTime(), 1800);
    EXPECT_EQ(c->name(), "42");
    EXPECT_EQ(c->likesCount(), 5);
    EXPECT_EQ(c->publicClass(), true);
    EXPECT_EQ(c->downloaded(), false);
    EXPECT_EQ(c->preChore(), 12);
    EXPECT_EQ(c->syncToMobile(), true);
    EXPECT_EQ(c->createdAt(), foundation::Date{1704164645});
    EXPECT_EQ(c->shortDescriptionText(), "");
    // Keys absent from the dictionary keep their earlier values.
    EXPECT_EQ(c->classId(), 12);
    EXPECT_EQ(c->status(), "live");

    // Text that is no date clears the date.
    c->update(Value(Dictionary{{"created_at", "yesterday"}}));
    EXPECT_FALSE(c->createdAt());

    // Nothing at all, or a value that is no dictionary: no change.
    c->update(Value());
    // Both calls pass no dictionary, so totalTime keeps the 1800 set above.
    c->update(Value("total_time"));
    EXPECT_EQ(c->totalTime(), 1800);

    auto user = addUser(1);
    user->update(Value(Dictionary{{"first_name", "Ann"}, {"user_id", "7"}, {"admin", "1"}, {"email", "a@b.c"}}));
    EXPECT_EQ(user->firstName(), "Ann");
    EXPECT_EQ(user->userId(), 7);
    EXPECT_EQ(user->admin(), true);
    EXPECT_EQ(user->email(), "a@b.c");
}

// The warning for an unknown key is logged once per key per process. The static counter gives
// every run of this test a fresh key, so the count below stays 1 on repeats.
TEST_F(ActiveRecordTest, UpdateSkipsKeysThatNameNoPropertyAndSaysSoOnce)
{
    // Each key is reported once per run: a key of its own for every repeat.
    static int repeat = 0;
    const std::string unknown = "favourite_colour_" + std::to_string(++repeat);

    auto user = addUser(1);
    recordLog();
    // The same unknown key is used in both updates, so the second update must not log it again.
    user->update(Value(Dictionary{{unknown, "red"}, {"userID", 9}}));
    user->update(Value(Dictionary{{unknown, "blue"}, {"userID", 9}}));
    // "userID" becomes "userid" (the rest of each word in lower case), which
    // User does not have, so it names nothing either.
    EXPECT_EQ(user->userId(), 1);
    // With no matching property, the mapping answers the remote key itself.
    EXPECT_EQ(user->keyForRemoteKey("userID"), Value("userID"));

    auto mentions = std::count_if(logLines.begin(), logLines.end(),
                                  [&](const std::string& line) { return line.find(unknown) != std::string::npos; });
    EXPECT_EQ(mentions, 1);
    // Every logged line must name the entity, and none may carry the value "red".
    for (const auto& line : logLines) {
        EXPECT_NE(line.find("User"), std::string::npos) << line;
        EXPECT_EQ(line.find("red"), std::string::npos) << line;
    }
}

// candidateKey lower-cases each underscore-separated word and capitalises every word after the
// first. So "total_time" becomes "totalTime", and "userID", being one word, becomes "userid".
TEST_F(ActiveRecordTest, RemoteKeysMapToPropertiesTheEntityHas)
{
    struct Case {
        const char* remote;
        const char* candidate;
    } cases[] = {
        {"first_name", "firstName"}, {"total_time", "totalTime"}, {"userID", "userid"},
        {"NAME", "name"},            {"name", "name"},            {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(activerecord::candidateKey(c.remote), c.candidate) << c.remote;

    // A candidate the entity lacks leaves the remote key as it is.
    auto playlist = Playlist::create();
    // Playlist has no totalTime property, so the candidate is rejected and the remote key stays.
    EXPECT_EQ(playlist->keyForRemoteKey("total_time"), Value("total_time"));
    auto track = Track::create();
    EXPECT_EQ(track->keyForRemoteKey("local_track_path"), Value("localTrackPath"));
    // A resolved mapping is kept in the class's cached mappings under the remote key.
    EXPECT_EQ(Track::cachedMappings().at("local_track_path"), Value("localTrackPath"));
}

TEST_F(ActiveRecordTest, SaveWithoutChangesWritesNothing)
{
    auto c = addClass(12, "Abs");
    ASSERT_TRUE(c->save());
    ASSERT_FALSE(context->hasChanges());

    // A file that refuses writes shows that nothing is attempted.
    context->setReadOnlyForTesting(true);
    recordLog();
    EXPECT_TRUE(c->save());
    EXPECT_TRUE(c->saveTheContext());
    EXPECT_TRUE(logLines.empty());
    context->setReadOnlyForTesting(false);
}

TEST_F(ActiveRecordTest, SaveWritesEveryPendingChangeThroughToTheFile)
{
    auto user = addUser(7);
    user->setEmail(std::string("ann@example.org"));
    addClass(12, "Abs");
    ASSERT_TRUE(user->save());
    EXPECT_FALSE(context->hasChanges());

    // reopen() opens a second context on the same file, so it sees only what was written there.
    auto other = reopen();
    ASSERT_TRUE(other);
    auto users = User::where("userId == 7", *other);
    ASSERT_TRUE(users);
    EXPECT_EQ(users->front()->email(), "ann@example.org");
    EXPECT_TRUE(ZVClass::all(*other));   // the class saved with the user
}

TEST_F(ActiveRecordTest, AFailedSaveLogsOneLineWithoutTheRecordsValues)
{
    auto user = addUser(3, "Quimbly");
    user->setEmail(std::string("ann@example.org"));
    user->setFirstName(std::string("Annabeth"));
    user->setToken(std::string("tok-123"));

    context->setReadOnlyForTesting(true);
    recordLog();
    EXPECT_FALSE(user->save());
    ASSERT_EQ(logLines.size(), 1u);
    const std::string& line = logLines.front();
    // The line carries the entity's description between fixed text and then the error. The loop
    // below checks that no attribute value leaks into it.
    EXPECT_NE(line.find("Unresolved error in saving context for entity:\n" + user->description() + "!\nError: "),
              std::string::npos)
        << line;
    for (const char* secret : {"ann@example.org", "Annabeth", "Quimbly", "tok-123"})
        EXPECT_EQ(line.find(secret), std::string::npos) << secret;
    // A failed save keeps the changes pending in the context instead of dropping them.
    EXPECT_TRUE(context->hasChanges());

    // The changes stayed pending: the next save writes them.
    context->setReadOnlyForTesting(false);
    EXPECT_TRUE(user->save());
    // The successful save adds no log line.
    EXPECT_EQ(logLines.size(), 1u);
    auto other = reopen();
    ASSERT_TRUE(other);
    EXPECT_TRUE(User::where("userId == 3", *other));
}

TEST_F(ActiveRecordTest, DeletingSavesTheDeletion)
{
    auto a = addClass(1, "A");
    auto b = addClass(2, "B");
    ASSERT_TRUE(a->save());

    // deleteObject also saves, so no change is left pending and the deletion is already in the
    // file.
    a->deleteObject();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(ids(ZVClass::all(), &ZVClass::classId), (std::set<std::int64_t>{2}));
    auto other = reopen();
    EXPECT_EQ(ids(ZVClass::all(*other), &ZVClass::classId), (std::set<std::int64_t>{2}));

    // An object never saved is just forgotten.
    auto c = addClass(3, "C");
    // c was never saved, so deleting it leaves only b's row in the table.
    c->deleteObject();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(rowCount(*context, "ZVClass"), 1u);

    // Nothing to delete: nothing happens.
    recordLog();
    // deleteAll on an empty entity neither changes the context nor logs.
    Track::deleteAll();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_TRUE(logLines.empty());

    addClass(4, "D");
    ZVClass::deleteAll();
    EXPECT_FALSE(ZVClass::all());
    EXPECT_FALSE(context->hasChanges());
    // deleteAll is written through to the file: a fresh context counts no rows.
    EXPECT_EQ(rowCount(*reopen(), "ZVClass"), 0u);
}

// Only an absent value and the Null placeholder count as missing. Empty text, 0, false and empty
// containers exist, through both the optional and the pointer overload.
TEST(ExistsTest, OnlyAbsentValuesAndTheNullPlaceholderDoNotExist)
{
    struct Case {
        std::optional<Value> value;
        bool exists;
    } cases[] = {
        {std::nullopt, false}, {Value(), false},          {Value(""), true},    {Value(0), true},
        {Value(false), true},  {Value(Dictionary{}), true}, {Value(Array{}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exists(c.value), c.exists) << (c.value ? c.value->description() : "absent");
        EXPECT_EQ(exists(c.value ? &*c.value : nullptr), c.exists);
    }
}

// A small model of its own shows the conversions and nested objects that the
// app's entities do not have (no double attributes, no declared mappings).
class Sample : public store::ManagedObject, public ActiveRecord<Sample> {
public:
    static const char* entityName() { return "Sample"; }
};

// Its mappings let "val" fill level. The two nested entries build Sample objects: "samples" keeps
// its own name, and "key" sends "latest" to lastSample.
class Reading : public store::ManagedObject, public ActiveRecord<Reading> {
public:
    static const char* entityName() { return "Reading"; }
    static std::optional<Dictionary> mappings()
    {
        return Dictionary{
            {"val", "level"},
            {"samples", Dictionary{{"class", "Sample"}}},
            {"latest", Dictionary{{"class", "Sample"}, {"key", "lastSample"}}},
        };
    }
    // Reads the ordered to-many relationship in order, with -1 for a sample whose value is absent.
    std::vector<std::int64_t> sampleValues() const
    {
        std::vector<std::int64_t> out;
        for (const auto& s : objectsForKey("samples"))
            out.push_back(s->integerForKey("value").value_or(-1));
        return out;
    }
};

class ActiveRecordOwnModelTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // Both entity classes are registered so that nested mappings can make objects of the named
        // class.
        activerecord::registerEntityClass<Sample>();
        activerecord::registerEntityClass<Reading>();
        std::string error;
        // Reading carries double, float, decimal and string attributes, an ordered to-many
        // relationship and a to-one relationship, all to Sample.
        model = store::ObjectModel::fromJson(R"({"entities": [
            {"name": "Reading",
             "attributes": [{"name": "level", "type": "double"}, {"name": "ratio", "type": "float"},
                            {"name": "amount", "type": "decimal"}, {"name": "label", "type": "string"}],
             "relationships": [{"name": "samples", "destination": "Sample", "toMany": true, "ordered": true},
                               {"name": "lastSample", "destination": "Sample"}]},
            {"name": "Sample", "attributes": [{"name": "value", "type": "integer32"}]}]})",
                                                  &error);
        ASSERT_TRUE(model) << error;
        context = store::Context::open(model, path(), &error);
        ASSERT_TRUE(context) << error;
    }
    std::string path() const { return root() + "/readings.sqlite"; }
    void TearDown() override
    {
        // The context is released before the sandbox's own teardown runs.
        context.reset();
        SandboxTest::TearDown();
    }
    std::shared_ptr<const store::ObjectModel> model;
    std::shared_ptr<store::Context> context;
};

TEST_F(ActiveRecordOwnModelTest, TextIntoFloatingPointAttributesBecomesItsNumber)
{
    auto r = Reading::create(*context);
    ASSERT_TRUE(r);
    // The text becomes a number for every floating-point type, and "3.75 kg" keeps its leading
    // 3.75. The number 7.5 sent to a string attribute becomes "7.5".
    r->update(Value(Dictionary{{"level", "2.5"}, {"ratio", "0.25"}, {"amount", "3.75 kg"}, {"label", 7.5}}));
    EXPECT_EQ(r->doubleForKey("level"), 2.5);
    EXPECT_EQ(r->doubleForKey("ratio"), 0.25);
    EXPECT_EQ(r->doubleForKey("amount"), 3.75);
    EXPECT_EQ(r->stringForKey("label"), "7.5");

    // A declared mapping names the local key.
    r->update(Value(Dictionary{{"val", "-1.5"}}));
    EXPECT_EQ(r->doubleForKey("level"), -1.5);
    EXPECT_EQ(Reading::cachedMappings().at("val"), Value("level"));
}

TEST_F(ActiveRecordOwnModelTest, NestedObjectsKeepTheArraysOrderAndLeaveOutNonDictionaries)
{
    auto json = foundation::parseJson(R"({
        "samples": [{"value": 3}, "junk", {"value": 1}, null, {"value": 2}],
        "latest": {"value": 9}})");
    ASSERT_TRUE(json);
    auto r = Reading::create(*json, *context);
    ASSERT_TRUE(r);
    // "junk" and null are skipped and the dictionaries keep the array's order, giving 3, 1, 2.
    EXPECT_EQ(r->sampleValues(), (std::vector<std::int64_t>{3, 1, 2}));
    auto latest = r->objectForKeyAs<Sample>("lastSample");
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->integerForKey("value"), 9);
    // Four samples exist: three from the array plus the one for "latest".
    EXPECT_EQ(Sample::all(*context)->size(), 4u);

    // A nested value that is no dictionary makes nothing and changes nothing.
    r->update(Value(Dictionary{{"latest", "junk"}}));
    // A text value for a nested key makes no Sample and leaves lastSample pointing at the same
    // object.
    EXPECT_EQ(r->objectForKeyAs<Sample>("lastSample"), latest);

    ASSERT_TRUE(r->save());
    auto other = store::Context::open(model, path());
    ASSERT_TRUE(other);
    auto again = Reading::all(*other);
    ASSERT_TRUE(again);
    // The ordered relationship keeps its order through the file.
    EXPECT_EQ(again->front()->sampleValues(), (std::vector<std::int64_t>{3, 1, 2}));
}
