/*
 * Tests ResponseDescriptor and ObjectManager. A descriptor matches a response by path pattern and
 * status range. The manager takes the first descriptor that matches and maps the body found at its
 * key path through an EntityMapping into objects of the store's main-queue context, then saves
 * them. The fixture sets up a store file in the sandbox, a Class mapping identified by classId
 * with a nested Lesson mapping, and three descriptors. storedNames reads the file through a
 * separate context, so it sees only what was committed. Later tests follow the text way of
 * mapping, which writes array records one by one inside a transaction, both directly and in slices
 * over later turns.
 */
#include "platform/store/ResponseDescriptor.h"

#include "platform/foundation/Json.h"
#include "platform/store/Context.h"
#include "platform/store/EntityMapping.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectManager.h"
#include "platform/store/ObjectModel.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace store;
using foundation::Value;

namespace {

// A leading slash and a query string are ignored. ":name" matches exactly one non-empty segment,
// and the number of segments must be the same. Without bounds, the status range runs from 200 to
// 299 inclusive.
TEST(ResponseDescriptorTest, MatchesPathSegmentsAndStatusRange)
{
    auto mapping = EntityMapping::forEntity("Release");
    const ResponseDescriptor list(mapping, "releases", "releases");
    const ResponseDescriptor one(mapping, "releases/:release_id", "release");
    const ResponseDescriptor status(mapping, "/releases/:release_id/status", "status");
    // The last two arguments give the status range, here 400 to 499 inclusive.
    const ResponseDescriptor clientError(mapping, "releases", "errors", 400, 499);

    struct Case {
        const ResponseDescriptor* descriptor;
        const char* path;
        int status;
        bool matches;
    };
    const Case cases[] = {
        {&list, "releases", 200, true},
        {&list, "/releases", 200, true},
        {&list, "/releases?x=1", 200, true},
        {&list, "releases?x=1&y=a/b", 200, true},
        {&list, "releases/12", 200, false},
        {&list, "release", 200, false},
        {&list, "", 200, false},
        {&list, "releases", 199, false},
        {&list, "releases", 299, true},
        {&list, "releases", 300, false},
        {&one, "releases/12", 200, true},
        {&one, "/releases/12?expand=1", 204, true},
        {&one, "releases", 200, false},
        {&one, "releases/", 200, false},
        {&one, "releases/12/status", 200, false},
        {&one, "classes/12", 200, false},
        {&status, "releases/12/status", 200, true},
        {&status, "releases//status", 200, false},
        {&status, "releases/12/state", 200, false},
        {&clientError, "releases", 404, true},
        {&clientError, "releases", 200, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.descriptor->matches(c.path, c.status), c.matches)
            << c.descriptor->pathPattern() << " vs " << c.path << " (" << c.status << ")";
}

// Class has a to-many lessons relationship to Lesson. Lesson has no relationship back.
constexpr const char* kModel = R"({"entities": [
  {"name": "Class",
   "attributes": [{"name": "classId", "type": "integer64"}, {"name": "name", "type": "string"}],
   "relationships": [{"name": "lessons", "destination": "Lesson", "toMany": true}]},
  {"name": "Lesson",
   "attributes": [{"name": "lessonId", "type": "integer64"}, {"name": "title", "type": "string"}]}
]})";

// A parse failure is recorded, and a null Value is returned so the test can go on.
Value json(const std::string& text)
{
    auto value = foundation::parseJson(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : Value();
}

class ObjectManagerTest : public testsupport::SandboxTest {
protected:
    // The base SetUp runs first, because root() is needed for the store path.
    void SetUp() override
    {
        SandboxTest::SetUp();
        std::string error;
        model_ = ObjectModel::fromJson(kModel, &error);
        ASSERT_TRUE(model_) << error;
        path_ = root() + "/store.sqlite";
        store_ = std::make_shared<ManagedObjectStore>(model_);
        ASSERT_TRUE(store_->addSQLitePersistentStore(path_, &error)) << error;
        EXPECT_EQ(store_->persistentStorePath(), path_);

        auto mapping = EntityMapping::forEntity("Class");
        // An incoming record whose classId matches an existing object updates that object instead
        // of inserting a new one. The later tests rely on this, for example where "Legs" becomes
        // "Legs Burn".
        mapping->setIdentificationAttributes({"classId"});
        // The JSON key "id" fills classId, and "name" fills name.
        mapping->addAttributeMappings({{"id", "classId"}, {"name", "name"}});
        auto lessons = EntityMapping::forEntity("Lesson");
        lessons->setIdentificationAttributes({"lessonId"});
        lessons->addAttributeMappings({{"id", "lessonId"}, {"title", "title"}});
        // A record's "lessons" array is mapped with the Lesson mapping, which identifies lessons
        // by lessonId, so a lesson shared between classes is one object.
        mapping->addRelationshipMapping("lessons", "lessons", lessons);
        manager_ = std::make_shared<ObjectManager>("https://api.example.test/v2/");
        manager_->setManagedObjectStore(store_);
        // Descriptors are tried in the order they were added. The third one has an empty key path
        // and maps the whole body of a 4xx answer on "classes/:id".
        manager_->addResponseDescriptor(std::make_shared<ResponseDescriptor>(mapping, "classes", "classes"));
        manager_->addResponseDescriptor(std::make_shared<ResponseDescriptor>(mapping, "classes/:id", "class"));
        manager_->addResponseDescriptor(std::make_shared<ResponseDescriptor>(mapping, "classes/:id", "", 400, 499));
    }

    // The names stored in the file, read through a context of its own.
    std::vector<std::string> storedNames()
    {
        auto fresh = Context::open(model_, path_);
        EXPECT_TRUE(fresh);
        std::vector<std::string> names;
        // If the context cannot be opened, the list stays empty. A missing name is listed as
        // "nil".
        if (auto all = fresh ? fresh->fetch("Class") : std::nullopt)
            for (const auto& o : *all)
                names.push_back(o->stringForKey("name").value_or("nil"));
        return names;
    }

    std::shared_ptr<ObjectModel> model_;
    std::string path_;
    std::shared_ptr<ManagedObjectStore> store_;
    std::shared_ptr<ObjectManager> manager_;
};

TEST_F(ObjectManagerTest, MapsWithTheFirstMatchingDescriptorAndSaves)
{
    ObjectManager::MappingResult result;
    std::string error;
    ASSERT_TRUE(manager_->mapResponse("/classes?page=1", 200,
                                      json(R"({"classes": [{"id": 1, "name": "Abs"}, {"id": 2, "name": "Legs"}]})"),
                                      result, &error))
        << error;
    ASSERT_EQ(result.objects.size(), 2u);
    EXPECT_EQ(result.objects[0]->stringForKey("name"), "Abs");
    // mapResponse saves after mapping, so nothing is left pending in the context.
    EXPECT_FALSE(store_->mainQueueContext()->hasChanges());

    // "classes/2" matches "classes/:id" under the key "class". Because the id is known, this
    // updates the "Legs" record.
    ASSERT_TRUE(manager_->mapResponse("classes/2", 200, json(R"({"class": {"id": 2, "name": "Legs Burn"}})"), result,
                                      &error))
        << error;
    ASSERT_EQ(result.objects.size(), 1u);
    EXPECT_EQ(result.objects[0]->integerForKey("classId"), 2);

    // An empty key path maps the whole body.
    ASSERT_TRUE(manager_->mapResponse("classes/3", 404, json(R"({"id": 3, "name": "Gone"})"), result, &error)) << error;

    // Three rows, not four: the second answer renamed record 2 in place.
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Abs", "Legs Burn", "Gone"}));
}

TEST_F(ObjectManagerTest, FailsWithoutDescriptorValueOrStore)
{
    struct Case {
        const char* path;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"teachers", 200, R"({"classes": [{"id": 1}]})"},   // no descriptor for the path
        {"classes", 500, R"({"classes": [{"id": 1}]})"},    // none for the status
        {"classes", 200, R"({"class": [{"id": 1}]})"},      // nothing at the key path
        {"classes", 200, R"({"classes": 7})"},              // neither object nor array
    };
    for (const Case& c : cases) {
        ObjectManager::MappingResult result;
        // The result is seeded with an entry, to check that a failure clears the objects list.
        result.objects.push_back(nullptr);
        std::string error;
        EXPECT_FALSE(manager_->mapResponse(c.path, c.status, json(c.body), result, &error)) << c.path << " " << c.body;
        EXPECT_FALSE(error.empty()) << c.path << " " << c.body;
        EXPECT_TRUE(result.objects.empty());
    }
    EXPECT_FALSE(store_->mainQueueContext()->hasChanges());

    // This manager has a matching descriptor but no store, so mapping must still fail with a
    // message.
    ObjectManager storeless("https://api.example.test/");
    storeless.addResponseDescriptor(manager_->responseDescriptors().front());
    ObjectManager::MappingResult result;
    std::string error;
    EXPECT_FALSE(storeless.mapResponse("classes", 200, json(R"({"classes": []})"), result, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(ObjectManagerTest, FailedSaveKeepsChangesForTheNextAnswer)
{
    auto context = store_->mainQueueContext();
    // A read-only context makes the save at the end of mapping fail.
    context->setReadOnlyForTesting(true);
    ObjectManager::MappingResult result;
    std::string error;
    EXPECT_FALSE(manager_->mapResponse("classes/1", 200, json(R"({"class": {"id": 1, "name": "Abs"}})"), result, &error));
    EXPECT_FALSE(error.empty());
    // The mapped object is kept as a pending change even though the save failed, and the file
    // stays empty.
    EXPECT_TRUE(context->hasChanges());
    auto pending = context->findByAttribute("Class", "classId", Value(1));
    ASSERT_TRUE(pending);
    EXPECT_TRUE(storedNames().empty());

    context->setReadOnlyForTesting(false);
    ASSERT_TRUE(manager_->mapResponse("classes/1", 200, json(R"({"class": {"id": 1, "name": "Abs Burn"}})"), result,
                                      &error))
        << error;
    ASSERT_EQ(result.objects.size(), 1u);
    // The second answer maps onto the same pending object instead of creating another, and one
    // save commits it.
    EXPECT_EQ(result.objects[0], pending);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Abs Burn"}));
}

// From the text, an array answer is decoded, mapped and written record by
// record: what it stores, the records answered and their relationships (read
// back from the file once written) are those of the whole-value way.
TEST_F(ObjectManagerTest, ArrayAnswerTextIsWrittenRecordByRecord)
{
    // The element 7 is not an object and is skipped. Class 1 appears twice, and its later record
    // has only a new name and no lessons.
    const std::string text = R"({"classes": [{"id": 1, "name": "Abs", "lessons": [{"id": 10, "title": "Plank"},
                                                                                {"id": 11, "title": "Crunch"}]},
                                             7,
                                             {"id": 2, "name": "Legs", "lessons": [{"id": 11, "title": "Crunch"}]},
                                             {"id": 1, "name": "Abs Burn"}]})";
    ObjectManager::MappingResult result;
    std::string error;
    // notJson starts as true so the test sees it cleared.
    bool notJson = true;
    ASSERT_TRUE(manager_->mapResponseText("classes", 200, text, result, &error, &notJson)) << error;
    EXPECT_FALSE(notJson);
    // Every record once, in order; the repeated one took the later name.
    ASSERT_EQ(result.objects.size(), 2u);
    EXPECT_EQ(result.objects[0]->stringForKey("name"), "Abs Burn");
    EXPECT_EQ(result.objects[1]->stringForKey("name"), "Legs");
    auto lessons = result.objects[1]->objectsForKey("lessons");
    ASSERT_EQ(lessons.size(), 1u);
    EXPECT_EQ(lessons[0]->stringForKey("title"), "Crunch");
    // One lesson record for both classes: identity held across records.
    auto context = store_->mainQueueContext();
    // The lesson with id 11 appears under both classes but is stored once, so there are two
    // lessons in all.
    EXPECT_EQ(context->fetch("Lesson")->size(), 2u);
    // The later record for class 1 has no "lessons" key, so the two lessons from the first record
    // stay attached.
    EXPECT_EQ(result.objects[0]->objectsForKey("lessons").size(), 2u);
    EXPECT_EQ(context->findByAttribute("Lesson", "lessonId", Value(11)), lessons[0]);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(context->inTransaction());
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Abs Burn", "Legs"}));
}

// A text that breaks off after some records were written leaves the file and
// the records in memory as they were, with nothing pending.
TEST_F(ObjectManagerTest, MalformedArrayAnswerTextLeavesEverythingAsItWas)
{
    ObjectManager::MappingResult result;
    std::string error;
    // "Abs" is mapped and saved first, so there is a stored state for the broken texts to leave
    // alone.
    ASSERT_TRUE(manager_->mapResponse("classes", 200, json(R"({"classes": [{"id": 1, "name": "Abs"}]})"), result,
                                      &error));
    auto held = result.objects.at(0);
    auto context = store_->mainQueueContext();

    // The text either breaks off mid-record, has trailing text after the document, or ends in a
    // NUL byte. Each is rejected only after the earlier records were read.
    const std::string broken[] = {
        R"({"classes": [{"id": 1, "name": "Abs Burn"}, {"id": 2, "name": "Legs"}, {"id": 3,)",
        R"({"classes": [{"id": 1, "name": "Abs Burn"}, {"id": 2, "name": "Legs"}]} trailing)",
        std::string(R"({"classes": [{"id": 1, "name": "Abs Burn"}, {"id": 2, "name": "Legs"}]})") + '\0',
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        bool notJson = false;
        // Each broken text fails with notJson set and no objects. The held object keeps its name,
        // record 2 does not exist, no transaction is left open and the file still holds only
        // "Abs".
        EXPECT_FALSE(manager_->mapResponseText("classes", 200, text, result, &error, &notJson));
        EXPECT_TRUE(notJson);
        EXPECT_TRUE(result.objects.empty());
        EXPECT_EQ(held->stringForKey("name"), "Abs");
        EXPECT_FALSE(context->hasChanges());
        EXPECT_FALSE(context->inTransaction());
        EXPECT_FALSE(context->findByAttribute("Class", "classId", Value(2)));
        EXPECT_EQ(context->findByAttribute("Class", "classId", Value(1)), held);
        EXPECT_EQ(storedNames(), (std::vector<std::string>{"Abs"}));
    }
    // The next good answer maps over the same record.
    ASSERT_TRUE(manager_->mapResponseText("classes", 200, R"({"classes": [{"id": 1, "name": "Abs Burn"}]})", result,
                                          &error))
        << error;
    EXPECT_EQ(result.objects.at(0), held);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Abs Burn"}));
}

// Of a repeated key the last one counts, read as text or as one value, also
// when the later member comes after the records were written or makes the
// quick reader give way to the library.
TEST_F(ObjectManagerTest, ARepeatedKeyMapsItsLastValueEitherWay)
{
    struct Case {
        const char* text;
        std::vector<std::string> stored;
    } cases[] = {
        {R"({"classes": [{"id": 1, "name": "Abs"}], "classes": [{"id": 2, "name": "Legs"}]})", {"Legs"}},
        {R"({"classes": [{"id": 1, "name": "Abs"}], "classes": [{"id": 2, "name": "Legs"}], "x": 1e-400})",
         {"Legs"}},
        {R"({"classes": [{"id": 1, "name": "Abs"}], "classes": []})", {}},
        {R"({"classes": [{"id": 1, "name": "Abs"}], "classes": {"id": 3, "name": "Core"}})", {"Core"}},
    };
    // Counts the readings, to give each one a file name of its own.
    int stores = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (bool asText : {true, false}) {
            // A store of its own for each reading.
            std::string error;
            // A fresh file and store for every reading, so records from one reading cannot show up
            // in another.
            path_ = root() + "/store-" + std::to_string(++stores) + ".sqlite";
            store_ = std::make_shared<ManagedObjectStore>(model_);
            ASSERT_TRUE(store_->addSQLitePersistentStore(path_, &error)) << error;
            // The manager is pointed at the new store before mapping, and storedNames reads path_,
            // which was just changed.
            manager_->setManagedObjectStore(store_);
            ObjectManager::MappingResult result;
            ASSERT_TRUE(asText ? manager_->mapResponseText("classes", 200, c.text, result, &error)
                               : manager_->mapResponse("classes", 200, json(c.text), result, &error))
                << error;
            // An empty array as the last value stores nothing. A single object as the last value
            // stores one record.
            EXPECT_EQ(storedNames(), c.stored) << (asText ? "as text" : "as a value");
            EXPECT_EQ(result.objects.size(), c.stored.size());
            EXPECT_FALSE(store_->mainQueueContext()->inTransaction());
        }
    }
}

// A write that fails on the way leaves the answer's changes pending, as a
// failed save of the whole answer does.
TEST_F(ObjectManagerTest, FailedWriteOfArrayAnswerTextKeepsItsChangesPending)
{
    auto context = store_->mainQueueContext();
    // As in the whole-value test, the final write fails because the context is read-only.
    context->setReadOnlyForTesting(true);
    ObjectManager::MappingResult result;
    std::string error;
    EXPECT_FALSE(manager_->mapResponseText("classes", 200, R"({"classes": [{"id": 1, "name": "Abs"}]})", result,
                                           &error));
    EXPECT_FALSE(error.empty());
    // The failed text way must close its transaction while leaving the changes pending, so a later
    // save can still commit them.
    EXPECT_FALSE(context->inTransaction());
    EXPECT_TRUE(context->hasChanges());
    ASSERT_TRUE(context->findByAttribute("Class", "classId", Value(1)));
    EXPECT_TRUE(storedNames().empty());

    context->setReadOnlyForTesting(false);
    ASSERT_TRUE(context->save(&error)) << error;
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Abs"}));
}

// Answers mapped in slices store what the text way stores, one after
// another in the order they were given, and say so on a later turn: a large
// array record by record, a malformed one leaving everything as it was, one
// object through the whole-document way.
TEST_F(ObjectManagerTest, AnswersMappedInSlicesEndAsTheTextWayEndsInTheirOrder)
{
    // There are 300 classes, each with one lesson whose id is i % 7. Only seven distinct lessons
    // (ids 0 to 6) exist across the whole answer.
    std::string big = R"({"classes": [)";
    for (int i = 1; i <= 300; ++i)
        big += (i > 1 ? "," : "") + std::string(R"({"id": )") + std::to_string(i) + R"(, "name": "Class )"
               + std::to_string(i) + R"(", "lessons": [{"id": )" + std::to_string(i % 7) + R"(, "title": "L"}]})";
    big += "]}";
    const struct {
        std::string path;
        std::string text;
        bool mapped;
        bool notJson;
        std::size_t objects;
    } answers[] = {
        {"classes", big, true, false, 300},
        {"classes", R"({"classes": [{"id": 1, "name": "Renamed"}, {"id": 301,)", false, true, 0},
        {"classes/5", R"({"class": {"id": 5, "name": "Five"}})", true, false, 1},
    };
    std::vector<ObjectManager::TextMappingOutcome> outcomes;
    for (const auto& answer : answers)
        manager_->mapResponseTextInSlices(answer.path, 200, answer.text,
                                          [&outcomes](ObjectManager::TextMappingOutcome outcome) {
                                              outcomes.push_back(std::move(outcome));
                                          });
    // Completions are only ever delivered on a later turn, never inside mapResponseTextInSlices
    // itself.
    EXPECT_TRUE(outcomes.empty());   // never before the call returned
    // Runs the loop until all three outcomes have arrived, with a limit of 30.
    ASSERT_TRUE(runUntil([&] { return outcomes.size() == std::size(answers); }, 30));
    // No answer is still counted as in progress once every completion has run.
    EXPECT_EQ(manager_->answersInSlices(), 0u);
    for (std::size_t i = 0; i < std::size(answers); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i].mapped, answers[i].mapped) << outcomes[i].error;
        EXPECT_EQ(outcomes[i].notJson, answers[i].notJson);
        EXPECT_EQ(outcomes[i].result.objects.size(), answers[i].objects);
    }
    EXPECT_EQ(outcomes[0].result.objects.front()->stringForKey("name"), "Class 1");
    EXPECT_EQ(outcomes[0].result.objects.back()->stringForKey("name"), "Class 300");
    auto context = store_->mainQueueContext();
    EXPECT_FALSE(context->inTransaction());
    EXPECT_FALSE(context->hasChanges());
    // The 300 records share the seven lessons, because lessons are identified by lessonId across
    // records.
    EXPECT_EQ(context->fetch("Lesson")->size(), 7u);
    const auto names = storedNames();
    ASSERT_EQ(names.size(), 300u);
    EXPECT_EQ(names[0], "Class 1");   // the malformed answer renamed nothing
    // The third answer, a single object on "classes/5", renamed record 5 in place.
    EXPECT_EQ(names[4], "Five");
}

// A manager that goes away while an answer is being mapped puts it back and
// never calls its completion.
TEST_F(ObjectManagerTest, AnAnswerInSlicesEndsQuietlyWithItsManager)
{
    bool called = false;
    manager_->mapResponseTextInSlices("classes", 200, R"({"classes": [{"id": 1, "name": "Abs"}]})",
                                      [&called](ObjectManager::TextMappingOutcome) { called = true; });
    auto context = store_->mainQueueContext();
    // The call opens the context's transaction before returning, while the records are still to be
    // mapped.
    EXPECT_TRUE(context->inTransaction());
    manager_.reset();
    // Destroying the manager rolls the open transaction back straight away.
    EXPECT_FALSE(context->inTransaction());
    // Draining the remaining work must neither call the completion nor store anything.
    runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(storedNames().empty());
}

// A save made while a transaction is open (an answer written over several
// turns) is as durable as any other: it commits what the transaction holds
// so far, which a later rollback leaves alone.
TEST_F(ObjectManagerTest, ASaveDuringATransactionCommitsWhatItHolds)
{
    auto context = store_->mainQueueContext();
    auto named = [&](std::int64_t id, const std::string& name) {
        auto object = context->insert("Class");
        object->setValueForKey("classId", Value(id));
        object->setValueForKey("name", Value(name));
        return object;
    };
    // Record 1 is flushed inside the transaction, then record 2 is added and save is called while
    // the transaction is still open.
    ASSERT_TRUE(context->beginTransaction());
    named(1, "Abs");
    ASSERT_TRUE(context->flush());
    auto saved = named(2, "Legs");
    ASSERT_TRUE(context->save());
    EXPECT_TRUE(context->inTransaction());
    // Both records are in the file even though the transaction stays open.
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Abs", "Legs"}));

    named(3, "Core");
    ASSERT_TRUE(context->flush());
    // The rollback removes only what came after the save: record 3 is gone from memory and the
    // file, and record 2 is still the same object.
    context->rollbackTransaction();
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Abs", "Legs"}));
    EXPECT_EQ(context->findByAttribute("Class", "classId", Value(2)), saved);
    EXPECT_FALSE(context->findByAttribute("Class", "classId", Value(3)));
}

TEST_F(ObjectManagerTest, UnopenableStoreLeavesNoContext)
{
    ManagedObjectStore broken(model_);
    std::string error;
    // The folder does not exist, so adding the store fails with a message. No main-queue context
    // is created afterwards.
    EXPECT_FALSE(broken.addSQLitePersistentStore(root() + "/missing/folder/store.sqlite", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(broken.mainQueueContext());
}

} // namespace
