/*
 * Exercises MappingOperation::map, which turns parsed JSON into managed objects in a store Context
 * by following a tree of EntityMapping objects. The fixture builds an object model from kModel and
 * opens a Context on a SQLite file in the sandbox. It then wires mappings for Class and the
 * entities nested under it; each test sends JSON text through the map helper and checks the
 * returned objects, per-entity counts and stored values. Several tests save, drop the context and
 * reopen it on the same file, so that records must be matched by their identification attribute as
 * read from the file rather than from objects still held in memory. Default date formats are
 * process-wide, so SetUp and TearDown both reset them.
 */
#include "platform/store/MappingOperation.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/store/EntityMapping.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectModel.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace store;
using foundation::Date;
using foundation::Value;

namespace {

// Shaped like the app's model: classes with artwork, ordered sequences (with
// a video and exercises), a playlist and its tracks. `downloaded` and
// `localPath` are local-only: no mapping names them.
constexpr const char* kModel = R"({"entities": [
  {"name": "Class",
   "attributes": [{"name": "classId", "type": "integer64"},
                  {"name": "name", "type": "string"},
                  {"name": "totalTime", "type": "integer32", "default": 0},
                  {"name": "ptClass", "type": "boolean", "default": false},
                  {"name": "rating", "type": "double"},
                  {"name": "downloaded", "type": "boolean", "default": false},
                  {"name": "createdAt", "type": "date"}],
   "relationships": [{"name": "artwork", "destination": "Asset"},
                     {"name": "sequences", "destination": "Sequence", "toMany": true, "ordered": true,
                      "inverse": "ofClass", "deleteRule": "cascade"},
                     {"name": "playlist", "destination": "Playlist"},
                     {"name": "tracks", "destination": "Track", "toMany": true, "ordered": true}]},
  {"name": "Asset",
   "attributes": [{"name": "assetId", "type": "integer64"},
                  {"name": "url", "type": "string"},
                  {"name": "downloaded", "type": "boolean", "default": false},
                  {"name": "localPath", "type": "string"}]},
  {"name": "Sequence",
   "attributes": [{"name": "sequenceId", "type": "integer64"},
                  {"name": "name", "type": "string"}],
   "relationships": [{"name": "video", "destination": "Asset"},
                     {"name": "exercises", "destination": "Exercise", "toMany": true, "ordered": true},
                     {"name": "ofClass", "destination": "Class", "inverse": "sequences"}]},
  {"name": "Exercise",
   "attributes": [{"name": "exerciseId", "type": "integer64"},
                  {"name": "name", "type": "string"}]},
  {"name": "Playlist",
   "attributes": [{"name": "playListId", "type": "integer64"},
                  {"name": "total_size", "type": "string"}]},
  {"name": "Track",
   "attributes": [{"name": "trackId", "type": "integer64"},
                  {"name": "title", "type": "string"}],
   "relationships": [{"name": "audio", "destination": "Asset"}]},
  {"name": "Studio",
   "attributes": [{"name": "studioId", "type": "integer16"},
                  {"name": "name", "type": "string"}]}
]})";

// Registered as a default in SetUp; the createdAt cases that carry a time and a GMT offset rely on
// it, while the date-only case relies on the Class mapping's own format.
constexpr const char* kDefaultDateFormat = "yyyy-MM-dd'T'HH:mm:ssz";

// Parses text and records a non-fatal failure naming the parse error and the text; on failure it
// returns a default Value, so the calling test keeps running.
Value json(const std::string& text)
{
    std::string error;
    auto value = foundation::parseJson(text, &error);
    EXPECT_TRUE(value) << error << " in " << text;
    return value ? *value : Value();
}

// Renders an optional value for failure messages, giving "nil" when it is empty.
std::string show(const std::optional<Value>& value)
{
    return value ? value->description() : "nil";
}

// Collects one integer attribute per object in the given order; -1 stands in where integerForKey
// gives nothing, so a missing id still shows in the comparison rather than shortening the vector.
std::vector<std::int64_t> ids(const std::vector<std::shared_ptr<ManagedObject>>& objects, const std::string& key)
{
    std::vector<std::int64_t> out;
    for (const auto& o : objects)
        out.push_back(o->integerForKey(key).value_or(-1));
    return out;
}

class MappingTest : public testsupport::SandboxTest {
protected:
    // Order matters: the default formats are reset before kDefaultDateFormat is added, so it is
    // the only default; the model must exist before the context opens on it; nested mappings are
    // built before the mappings that take them in addRelationshipMapping.
    void SetUp() override
    {
        SandboxTest::SetUp();
        EntityMapping::resetDefaultDateFormatsForTesting();
        EntityMapping::addDefaultDateFormat(kDefaultDateFormat);
        std::string error;
        model_ = ObjectModel::fromJson(kModel, &error);
        ASSERT_TRUE(model_) << error;
        // Kept so tests can reopen a Context on the same file after a restart.
        path_ = root() + "/store.sqlite";
        context_ = Context::open(model_, path_, &error);
        ASSERT_TRUE(context_) << error;

        auto asset = EntityMapping::forEntity("Asset");
        asset->setIdentificationAttributes({"assetId"});
        asset->addAttributeMappings({{"asset_id", "assetId"}, {"url", "url"}});
        // A mapped attribute absent from the JSON gets the model's default, or nil where the model
        // has none, instead of keeping its stored value.
        asset->setAssignsDefaultValueForMissingAttributes(true);

        auto exercise = EntityMapping::forEntity("Exercise");
        exercise->setIdentificationAttributes({"exerciseId"});
        exercise->addAttributeMappings({{"id", "exerciseId"}, {"name", "name"}});
        exercise->setAssignsDefaultValueForMissingAttributes(true);

        auto sequence = EntityMapping::forEntity("Sequence");
        sequence->setIdentificationAttributes({"sequenceId"});
        sequence->addAttributeMappings({{"id", "sequenceId"}, {"name", "name"}});
        sequence->addRelationshipMapping("video", "video", asset);
        sequence->addRelationshipMapping("exercises", "exercises", exercise);
        sequence->setAssignsDefaultValueForMissingAttributes(true);
        // Unlike Class, a Sequence loses any relationship the JSON leaves out, which the
        // missing-relationships test checks for video and exercises.
        sequence->setAssignsNilForMissingRelationships(true);

        auto track = EntityMapping::forEntity("Track");
        track->setIdentificationAttributes({"trackId"});
        track->addAttributeMappings({{"id", "trackId"}, {"title", "title"}});
        track->addRelationshipMapping("audio", "audio", asset);
        track->setAssignsDefaultValueForMissingAttributes(true);
        track->setAssignsNilForMissingRelationships(true);

        auto playlist = EntityMapping::forEntity("Playlist");
        playlist->setIdentificationAttributes({"playListId"});
        playlist->addAttributeMappings({{"id", "playListId"}, {"total_size", "total_size"}});
        playlist->setAssignsDefaultValueForMissingAttributes(true);

        classMapping_ = EntityMapping::forEntity("Class");
        classMapping_->setIdentificationAttributes({"classId"});
        classMapping_->addAttributeMappings({{"id", "classId"},
                                             {"name", "name"},
                                             {"total_time", "totalTime"},
                                             {"pt_class", "ptClass"},
                                             {"rating", "rating"},
                                             {"created_at", "createdAt"}});
        // Tried together with the default formats, so both "2024-03-05" and the full timestamp
        // with an offset parse for createdAt.
        classMapping_->setDateFormats({"yyyy-MM-dd"});
        classMapping_->addRelationshipMapping("artwork", "artwork", asset);
        classMapping_->addRelationshipMapping("sequences", "sequences", sequence);
        classMapping_->addRelationshipMapping("playlist", "playlist", playlist);
        // The key path reaches into the nested playlist object and fills Class's own tracks
        // relationship, not the playlist's.
        classMapping_->addRelationshipMapping("playlist.tracks", "tracks", track);
        classMapping_->setAssignsDefaultValueForMissingAttributes(true);
        // Class keeps relationships that are absent from the JSON; only an explicit null clears
        // them.
        classMapping_->setAssignsNilForMissingRelationships(false);
        // Kept so a test can attach the Track mapping to a relationship whose destination is
        // Asset.
        trackMapping_ = track;
    }

    void TearDown() override
    {
        // The context is released before the base teardown runs, and the formats are reset so the
        // next test starts without kDefaultDateFormat.
        context_.reset();
        EntityMapping::resetDefaultDateFormatsForTesting();
        SandboxTest::TearDown();
    }

    // Uses classMapping_ unless another mapping is given; a failed map records a non-fatal failure
    // and yields an empty vector.
    std::vector<std::shared_ptr<ManagedObject>> map(const std::string& text, const EntityMapping* mapping = nullptr)
    {
        std::string error;
        auto objects = MappingOperation::map(json(text), mapping ? *mapping : *classMapping_, *context_, &error);
        EXPECT_TRUE(objects) << error;
        return objects ? *objects : std::vector<std::shared_ptr<ManagedObject>>{};
    }

    // Counts every stored object of the entity, giving 0 if the fetch fails.
    std::size_t count(const std::string& entity)
    {
        auto all = context_->fetch(entity);
        EXPECT_TRUE(all);
        return all ? all->size() : 0;
    }

    // Shared so every reopened Context uses the same model.
    std::shared_ptr<ObjectModel> model_;
    std::string path_;
    std::shared_ptr<Context> context_;
    std::shared_ptr<EntityMapping> classMapping_;
    std::shared_ptr<EntityMapping> trackMapping_;
};

TEST_F(MappingTest, ListThenDetailsUpdateTheStoredRecordAndKeepLocalFields)
{
    auto list = map(R"([{"id": 12, "name": "Abs", "total_time": 900, "artwork": {"asset_id": 1, "url": "a.jpg"}},
                        {"id": 13, "name": "Legs", "total_time": 600}])");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(ids(list, "classId"), (std::vector<std::int64_t>{12, 13}));
    // downloaded and localPath are local-only, so no mapping writes them; the details answer must
    // leave them as set here.
    list[0]->setValueForKey("downloaded", Value(true));
    list[0]->objectForKey("artwork")->setValueForKey("localPath", Value("/cache/a.jpg"));
    ASSERT_TRUE(context_->save());
    // Drops the list's references before the context is reopened.
    list.clear();

    // A fresh context: the record must be found in the file, not in memory.
    context_.reset();
    std::string error;
    context_ = Context::open(model_, path_, &error);
    ASSERT_TRUE(context_) << error;

    auto details = map(R"({"id": 12, "name": "Abs Burn", "total_time": 950,
                           "artwork": {"asset_id": 1, "url": "b.jpg"},
                           "sequences": [{"id": 100, "name": "Warm up"}]})");
    ASSERT_EQ(details.size(), 1u);
    auto abs = details[0];
    // Two Class and one Asset record show that id 12 and asset 1 were matched against the file and
    // updated, not inserted again.
    EXPECT_EQ(count("Class"), 2u);
    EXPECT_EQ(count("Asset"), 1u);
    EXPECT_EQ(abs->stringForKey("name"), "Abs Burn");
    EXPECT_EQ(abs->integerForKey("totalTime"), 950);
    EXPECT_EQ(abs->boolForKey("downloaded"), true);
    auto artwork = abs->objectForKey("artwork");
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->stringForKey("url"), "b.jpg");
    EXPECT_EQ(artwork->stringForKey("localPath"), "/cache/a.jpg");
    EXPECT_EQ(ids(abs->objectsForKey("sequences"), "sequenceId"), (std::vector<std::int64_t>{100}));
    // The lookup by identity returns the very instance the mapping produced.
    EXPECT_EQ(context_->findByAttribute("Class", "classId", Value(12)), abs);
}

TEST_F(MappingTest, MissingRelationshipsAreKeptOrClearedByTheMapping)
{
    auto abs = map(R"({"id": 1, "artwork": {"asset_id": 1},
                       "sequences": [{"id": 10, "video": {"asset_id": 2}, "exercises": [{"id": 7}]}],
                       "playlist": {"id": 3, "total_size": "12 MB", "tracks": [{"id": 1, "audio": {"asset_id": 4}}]}})")[0];
    ASSERT_TRUE(abs->objectForKey("playlist"));
    ASSERT_EQ(abs->objectsForKey("tracks").size(), 1u);
    ASSERT_TRUE(abs->objectsForKey("sequences")[0]->objectForKey("video"));
    ASSERT_TRUE(context_->save());

    // Details without artwork and playlist; the sequence lacks video and exercises.
    map(R"({"id": 1, "sequences": [{"id": 10, "name": "Core"}]})");
    // Class does not assign nil for missing relationships, so the absent artwork, playlist and
    // tracks stay.
    EXPECT_EQ(abs->objectForKey("artwork")->integerForKey("assetId"), 1);
    ASSERT_TRUE(abs->objectForKey("playlist"));
    EXPECT_EQ(abs->objectForKey("playlist")->stringForKey("total_size"), "12 MB");
    EXPECT_EQ(ids(abs->objectsForKey("tracks"), "trackId"), (std::vector<std::int64_t>{1}));
    auto sequence = abs->objectsForKey("sequences");
    ASSERT_EQ(sequence.size(), 1u);
    EXPECT_EQ(sequence[0]->stringForKey("name"), "Core");
    // The Sequence mapping does assign nil, so the absent video is cleared and the absent
    // exercises are emptied.
    EXPECT_FALSE(sequence[0]->objectForKey("video"));
    EXPECT_TRUE(sequence[0]->objectsForKey("exercises").empty());

    // A present null clears even where absence keeps.
    map(R"({"id": 1, "artwork": null, "sequences": null, "playlist": null})");
    EXPECT_FALSE(abs->objectForKey("artwork"));
    EXPECT_TRUE(abs->objectsForKey("sequences").empty());
    EXPECT_FALSE(abs->objectForKey("playlist"));
    // "playlist.tracks" is absent when "playlist" is null: tracks are kept.
    EXPECT_EQ(abs->objectsForKey("tracks").size(), 1u);
}

TEST_F(MappingTest, ToManyTakesTheArrayOrderReplacingPreviousContents)
{
    auto abs = map(R"({"id": 1, "sequences": [{"id": 1}, {"id": 2}, {"id": 3}]})")[0];
    auto first = abs->objectsForKey("sequences");
    ASSERT_EQ(ids(first, "sequenceId"), (std::vector<std::int64_t>{1, 2, 3}));
    ASSERT_TRUE(context_->save());

    map(R"({"id": 1, "sequences": [{"id": 3}, {"id": 1}]})");
    auto second = abs->objectsForKey("sequences");
    EXPECT_EQ(ids(second, "sequenceId"), (std::vector<std::int64_t>{3, 1}));
    ASSERT_EQ(second.size(), 2u);
    // Existing sequences are reused by identity: the new first element is the old third object.
    EXPECT_EQ(second[0], first[2]);
    EXPECT_EQ(second[1], first[0]);
    // Sequence 2 is only dropped from the relationship; it stays stored, so the count is still 3.
    EXPECT_EQ(count("Sequence"), 3u);

    // Repeats collapse to their first place; elements that are not objects are skipped;
    // a single object stands for a one-element array.
    map(R"({"id": 1, "sequences": [{"id": 2}, 5, {"id": 3}, {"id": 2}, "x"]})");
    EXPECT_EQ(ids(abs->objectsForKey("sequences"), "sequenceId"), (std::vector<std::int64_t>{2, 3}));
    map(R"({"id": 1, "sequences": {"id": 4}})");
    EXPECT_EQ(ids(abs->objectsForKey("sequences"), "sequenceId"), (std::vector<std::int64_t>{4}));
    ASSERT_TRUE(context_->save());
}

TEST_F(MappingTest, ConvertsValuesToTheAttributeTypes)
{
    // Preset values written before each mapping, so an answer that must not touch a property can
    // be told apart from one that sets it.
    const Value before[] = {Value("Before"), Value(5), Value(true), Value(9.5), Value(Date{1000})};
    const char* const properties[] = {"name", "totalTime", "ptClass", "rating", "createdAt"};
    // A null Value; the loop below swaps it for that property's preset value.
    const Value unchanged;   // marker: the preset value stays

    struct Case {
        const char* fields;   // JSON fields besides "id"
        const char* property;
        std::optional<Value> expected;   // nothing = nil
    };
    // For example, 42.9 and -42.9 both cut toward zero, 5000000000 does not fit the integer32
    // totalTime, and "12abc" is rejected as a whole, so those keep the preset 5; a +01:00 offset
    // puts the instant one hour earlier, hence the 3600 subtracted.
    const Case cases[] = {
        {R"("total_time": 42)", "totalTime", Value(42)},
        {R"("total_time": "42")", "totalTime", Value(42)},
        {R"("total_time": 42.9)", "totalTime", Value(42)},
        {R"("total_time": -42.9)", "totalTime", Value(-42)},
        {R"("total_time": true)", "totalTime", Value(1)},
        {R"("total_time": "abc")", "totalTime", unchanged},
        {R"("total_time": "12abc")", "totalTime", unchanged},
        {R"("total_time": 5000000000)", "totalTime", unchanged},
        {R"("total_time": [1])", "totalTime", unchanged},
        {R"("total_time": null)", "totalTime", std::nullopt},
        {"", "totalTime", Value(0)},   // the model's default
        {R"("name": "Abs")", "name", Value("Abs")},
        {R"("name": 7)", "name", Value("7")},
        {R"("name": 7.5)", "name", Value("7.5")},
        {R"("name": false)", "name", Value("0")},
        {R"("name": {"en": "Abs"})", "name", unchanged},
        {R"("name": ["Abs"])", "name", unchanged},
        {"", "name", std::nullopt},   // no default in the model
        {R"("pt_class": "no")", "ptClass", Value(false)},
        {R"("pt_class": "false")", "ptClass", Value(false)},
        {R"("pt_class": 0)", "ptClass", Value(false)},
        {R"("pt_class": "maybe")", "ptClass", unchanged},
        {"", "ptClass", Value(false)},
        {R"("rating": "3.25")", "rating", Value(3.25)},
        {R"("rating": 4)", "rating", Value(4.0)},
        {R"("rating": "4 stars")", "rating", unchanged},
        {R"("created_at": "2024-03-05T10:20:30GMT")", "createdAt", Value(Date{1709634030})},
        {R"("created_at": "2024-03-05T10:20:30GMT+01:00")", "createdAt", Value(Date{1709634030 - 3600})},
        {R"("created_at": "2024-03-05")", "createdAt", Value(Date{1709596800})},   // the mapping's own format
        {R"("created_at": 86400)", "createdAt", Value(Date{86400})},
        {R"("created_at": "yesterday")", "createdAt", unchanged},
        {R"("created_at": true)", "createdAt", unchanged},
    };

    // Each case gets a fresh classId, so every case maps onto its own record.
    std::int64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " from {" + c.fields + "}");
        // Inserted before the mapping so the map must find this record by classId; the assertion
        // below checks it did not create another.
        auto record = context_->insert("Class");
        record->setValueForKey("classId", Value(++id));
        for (std::size_t i = 0; i < std::size(properties); ++i)
            record->setValueForKey(properties[i], before[i]);
        // A local-only field the mapping must never change, whatever the case.
        record->setValueForKey("downloaded", Value(true));

        // Builds, for example, {"id": 1, "total_time": 42}, or just {"id": 11} when the case has
        // no fields.
        std::string text = "{\"id\": " + std::to_string(id) + (*c.fields ? ", " : "") + c.fields + "}";
        auto mapped = map(text);
        ASSERT_EQ(mapped.size(), 1u);
        ASSERT_EQ(mapped[0], record);

        // For an "unchanged" case the expected value becomes the preset of that property, e.g. 5
        // for totalTime from "abc".
        std::optional<Value> expected = c.expected;
        if (expected && expected->isNull())
            for (std::size_t i = 0; i < std::size(properties); ++i)
                if (properties[i] == std::string(c.property))
                    expected = before[i];
        EXPECT_EQ(record->valueForKey(c.property), expected)
            << show(record->valueForKey(c.property)) << " instead of " << show(expected);
        EXPECT_EQ(record->boolForKey("downloaded"), true);
    }
    // One record per case shows that no case inserted a second record.
    EXPECT_EQ(count("Class"), std::size(cases));
    EXPECT_TRUE(context_->save());
}

TEST_F(MappingTest, ALongTextIsKeptCutBeforeTheCharacterThatPassesTheLimit)
{
    // Length limit in bytes, judged by the cases below, which count bytes of UTF-8 text.
    const std::size_t limit = store::MappingOperation::kLongestText;
    struct Case {
        const char* name;
        std::string text;
        std::string kept;
    };
    // A two-byte UTF-8 character, so that it can straddle the limit.
    const std::string twoBytes = "\xc3\xa9";   // é
    // With limit-1 letters followed by é, the character's second byte would pass the limit, so é
    // is dropped whole and limit-1 bytes are kept.
    const Case cases[] = {
        {"at the limit", std::string(limit, 'a'), std::string(limit, 'a')},
        {"past it", std::string(limit + 100, 'a'), std::string(limit, 'a')},
        {"a character across it", std::string(limit - 1, 'a') + twoBytes + "b", std::string(limit - 1, 'a')},
    };
    std::int64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mapped = map("{\"id\": " + std::to_string(++id) + ", \"name\": \"" + c.text + "\"}");
        ASSERT_EQ(mapped.size(), 1u);
        const auto name = mapped[0]->valueForKey("name");
        ASSERT_TRUE(name && name->isString());
        // Sizes are compared first so a failure reports lengths rather than two very long strings.
        EXPECT_EQ(name->stringPointer()->size(), c.kept.size());
        EXPECT_TRUE(*name->stringPointer() == c.kept);
    }
}

TEST_F(MappingTest, RecordsWithoutAUsableIdentityAreSkippedNotInsertedAgainOnEveryFetch)
{
    // Studio's identity is integer16, so this mapping checks range limits narrower than 64 bits.
    auto studio = EntityMapping::forEntity("Studio");
    studio->setIdentificationAttributes({"studioId"});
    studio->addAttributeMappings({{"id", "studioId"}, {"name", "name"}});

    // The pointers serve as keys to pick each mapping's cases.
    const EntityMapping* const classes = classMapping_.get();
    const EntityMapping* const studios = studio.get();
    struct Case {
        const EntityMapping* mapping;
        bool usable;
        const char* record;
    };
    // Numbers that fall outside the identity's type, such as 2^63 for integer64 or 40000 for
    // integer16, and fractions, whether numeric or in text, are expected to be skipped, while 14.0
    // and "13" are accepted.
    const Case cases[] = {
        {classes, false, R"({"name": "no id"})"},
        {classes, false, R"({"id": null, "name": "null"})"},
        {classes, false, R"({"id": "abc", "name": "text"})"},
        {classes, false, R"({"id": "12.5", "name": "text of a fraction"})"},
        {classes, false, R"({"id": "", "name": "empty text"})"},
        {classes, false, R"({"id": 12.5, "name": "fraction"})"},
        {classes, false, R"({"id": true, "name": "boolean"})"},
        {classes, false, R"({"id": [12], "name": "array"})"},
        {classes, false, R"({"id": 9223372036854775808, "name": "2^63"})"},
        {classes, false, R"({"id": 18446744073709551615, "name": "2^64 - 1"})"},
        {classes, false, R"({"id": 18446744073709551616, "name": "2^64"})"},
        {classes, false, R"({"id": -1e19, "name": "below 64 bits"})"},
        {studios, false, R"({"id": -32769, "name": "below 16 bits"})"},
        {studios, false, R"({"id": 40000, "name": "above 16 bits"})"},
        // Identities that fit, also at the edges of their types.
        {classes, true, R"({"id": 12, "name": "twelve"})"},
        {classes, true, R"({"id": "13", "name": "text of an integer"})"},
        {classes, true, R"({"id": 14.0, "name": "whole number"})"},
        {classes, true, R"({"id": -15, "name": "negative"})"},
        {classes, true, R"({"id": 9223372036854775807, "name": "2^63 - 1"})"},
        {studios, true, R"({"id": -32768, "name": "lowest 16 bits"})"},
    };

    // The lines that say a record was left out.
    struct Skipped : std::vector<std::string> {
        // Collects each log line with the skip phrase; the destructor removes the listener so it
        // does not outlive the test.
        int listener = foundation::Log::addListener([this](const std::string& line) {
            if (line.find("Skipping a record of ") != std::string::npos)
                push_back(line);
        });
        ~Skipped() { foundation::Log::removeListener(listener); }
    } skipped;
    // Two identical fetches with a restart between them: the second must match the stored records
    // and must not insert the skipped ones either.
    for (int fetch = 0; fetch < 2; ++fetch) {
        SCOPED_TRACE("fetch " + std::to_string(fetch + 1));
        for (const EntityMapping* mapping : {classes, studios}) {
            // Good and bad records mixed in one answer, as a list would bring them.
            std::string array = "[";
            std::size_t good = 0, bad = 0;
            for (const Case& c : cases)
                if (c.mapping == mapping) {
                    // A separator goes in only once the array holds more than its opening "[".
                    array += std::string(array.size() > 1 ? ", " : "") + c.record;
                    (c.usable ? good : bad) += 1;
                }
            array += "]";
            // Cleared per mapping so each answer's skip lines are counted alone.
            skipped.clear();
            auto mapped = map(array, mapping);
            EXPECT_EQ(mapped.size(), good) << array;
            // One line for each record left out, naming the entity.
            EXPECT_EQ(skipped.size(), bad) << array;
            for (const auto& line : skipped)
                EXPECT_NE(line.find("Skipping a record of " + mapping->entityName() + " whose id is"), std::string::npos)
                    << line;
        }
        ASSERT_TRUE(context_->save());
        // A restart between the fetches: what was stored is read from the file.
        context_.reset();
        std::string error;
        context_ = Context::open(model_, path_, &error);
        ASSERT_TRUE(context_) << error;
    }
    // Five usable Class ids and the one usable Studio id (-32768), each stored once despite two
    // fetches.
    EXPECT_EQ(count("Class"), 5u);
    EXPECT_EQ(count("Studio"), 1u);
    for (auto [id, name] : std::initializer_list<std::pair<std::int64_t, const char*>>{
             {12, "twelve"}, {13, "text of an integer"}, {14, "whole number"}, {-15, "negative"},
             {INT64_MAX, "2^63 - 1"}}) {
        auto found = context_->findByAttribute("Class", "classId", Value(id));
        ASSERT_TRUE(found) << id;
        EXPECT_EQ(found->stringForKey("name"), name);
    }
}

TEST_F(MappingTest, ANestedRecordWithoutAUsableIdentityIsLeftOut)
{
    // The artwork and one sequence lack an id, one sequence has the id "x", and one track lacks an
    // id; these are expected to be left out while their siblings are mapped.
    const char* answer = R"({"id": 1, "artwork": {"url": "no-id.jpg"},
                             "sequences": [{"id": 10}, {"name": "no id"}, {"id": "x"}, {"id": 11}],
                             "playlist": {"id": 3, "tracks": [{"title": "no id"}, {"id": 20}]}})";
    for (int fetch = 0; fetch < 2; ++fetch) {
        auto abs = map(answer);
        ASSERT_EQ(abs.size(), 1u);
        EXPECT_FALSE(abs[0]->objectForKey("artwork"));
        EXPECT_EQ(ids(abs[0]->objectsForKey("sequences"), "sequenceId"), (std::vector<std::int64_t>{10, 11}));
        EXPECT_EQ(ids(abs[0]->objectsForKey("tracks"), "trackId"), (std::vector<std::int64_t>{20}));
        ASSERT_TRUE(context_->save());
    }
    // No Asset is stored, and the other counts match a single fetch, so skipped nested records
    // were not inserted on either fetch.
    EXPECT_EQ(count("Asset"), 0u);
    EXPECT_EQ(count("Sequence"), 2u);
    EXPECT_EQ(count("Track"), 1u);
}

TEST_F(MappingTest, SameIdentityTwiceInOneAnswerIsOneRecord)
{
    // Class 5 appears twice and asset 9 appears three times; each identity must become one record,
    // with the later values winning.
    auto mapped = map(R"([{"id": 5, "name": "First", "artwork": {"asset_id": 9, "url": "a"},
                           "sequences": [{"id": 1, "video": {"asset_id": 9}}]},
                          {"id": 6, "artwork": {"asset_id": 9, "url": "b"}},
                          {"id": 5, "name": "Second"}])");
    // Class 5 is returned once, at the place of its first appearance.
    EXPECT_EQ(ids(mapped, "classId"), (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(count("Class"), 2u);
    EXPECT_EQ(count("Asset"), 1u);
    ASSERT_EQ(mapped.size(), 2u);
    EXPECT_EQ(mapped[0]->stringForKey("name"), "Second");
    auto asset = mapped[0]->objectForKey("artwork");
    ASSERT_TRUE(asset);
    // Artwork of both classes and the sequence's video are the same object, holding the url from
    // the last occurrence.
    EXPECT_EQ(asset, mapped[1]->objectForKey("artwork"));
    EXPECT_EQ(asset, mapped[0]->objectsForKey("sequences")[0]->objectForKey("video"));
    EXPECT_EQ(asset->stringForKey("url"), "b");
    ASSERT_TRUE(context_->save());
}

TEST_F(MappingTest, NestedKeyPathReachesIntoAnObject)
{
    auto abs = map(R"({"id": 1, "playlist": {"id": 3, "total_size": 1024,
                                             "tracks": [{"id": 20, "title": "B", "audio": {"asset_id": 5}},
                                                        {"id": 10, "title": "A"}]}})")[0];
    auto playlist = abs->objectForKey("playlist");
    ASSERT_TRUE(playlist);
    // The number 1024 is converted to text for the string attribute.
    EXPECT_EQ(playlist->stringForKey("total_size"), "1024");
    auto tracks = abs->objectsForKey("tracks");
    EXPECT_EQ(ids(tracks, "trackId"), (std::vector<std::int64_t>{20, 10}));
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0]->objectForKey("audio")->integerForKey("assetId"), 5);
    // Track 10 has no audio in the JSON, so it has none.
    EXPECT_FALSE(tracks[1]->objectForKey("audio"));
    ASSERT_TRUE(context_->save());
}

// Each mapped key is found whatever the order of the mapping and the object,
// with unmapped keys between them; one key may feed two attributes.
TEST_F(MappingTest, KeysAreFoundInAnyOrderAndOneKeyMayFeedTwoAttributes)
{
    auto studio = EntityMapping::forEntity("Studio");
    studio->setIdentificationAttributes({"studioId"});
    studio->addAttributeMappings({{"title", "name"}, {"id", "studioId"}});
    // A second mapping for Studio in which one JSON key feeds both the identity and the name.
    auto twice = EntityMapping::forEntity("Studio");
    twice->setIdentificationAttributes({"studioId"});
    twice->addAttributeMappings({{"code", "studioId"}, {"code", "name"}});

    auto one = map(R"({"zz": 0, "title": "North", "aa": 1, "id": 4, "mm": 2})", studio.get());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]->integerForKey("studioId"), 4);
    EXPECT_EQ(one[0]->stringForKey("name"), "North");
    auto two = map(R"([{"b": 1, "code": 9, "a": 0}, {"code": 8}])", twice.get());
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0]->integerForKey("studioId"), 9);
    // The name is the identity number converted to text.
    EXPECT_EQ(two[0]->stringForKey("name"), "9");
    EXPECT_EQ(two[1]->stringForKey("name"), "8");
}

TEST_F(MappingTest, MalformedShapesFailOrLeaveTheRelationshipAlone)
{
    std::string error;
    // A top-level scalar or null cannot be mapped: the call fails and reports an error.
    for (const char* text : {"42", "\"abc\"", "null"}) {
        error.clear();
        EXPECT_FALSE(MappingOperation::map(json(text), *classMapping_, *context_, &error)) << text;
        EXPECT_FALSE(error.empty());
    }
    error.clear();
    // A mapping for an entity the model lacks fails as well.
    EXPECT_FALSE(MappingOperation::map(json(R"({"id": 1})"), EntityMapping("Teacher"), *context_, &error));
    EXPECT_FALSE(error.empty());
    // The failed calls left nothing to save.
    EXPECT_FALSE(context_->hasChanges());

    // In a top-level array only object elements are mapped; 1, "x", null and [3] are skipped.
    EXPECT_EQ(ids(map(R"([1, {"id": 2}, "x", null, [3]])"), "classId"), (std::vector<std::int64_t>{2}));

    auto abs = map(R"({"id": 1, "artwork": {"asset_id": 1}, "playlist": {"id": 3}})")[0];
    // A to-one given an array or a scalar is left as it was.
    map(R"({"id": 1, "artwork": [{"asset_id": 2}], "playlist": 4, "name": "Still mapped"})");
    EXPECT_EQ(abs->objectForKey("artwork")->integerForKey("assetId"), 1);
    EXPECT_EQ(abs->objectForKey("playlist")->integerForKey("playListId"), 3);
    EXPECT_EQ(abs->stringForKey("name"), "Still mapped");

    // A relationship mapped with another entity's mapping is skipped, the rest goes on.
    auto wrong = EntityMapping::forEntity("Class");
    wrong->setIdentificationAttributes({"classId"});
    wrong->addAttributeMappings({{"id", "classId"}, {"name", "name"}});
    // Track mapping attached to the Asset relationship artwork.
    wrong->addRelationshipMapping("artwork", "artwork", trackMapping_);
    map(R"({"id": 1, "name": "Wrong", "artwork": {"id": 8}})", wrong.get());
    EXPECT_EQ(abs->objectForKey("artwork")->integerForKey("assetId"), 1);
    EXPECT_EQ(abs->stringForKey("name"), "Wrong");
    // The mismatched nested record is not inserted as a Track, and name is still mapped.
    EXPECT_EQ(count("Track"), 0u);
    EXPECT_TRUE(context_->save());
}

} // namespace

TEST_F(MappingTest, AChangeHandlerHearsOfAChangedValueBeforeItIsSet)
{
    auto asset = EntityMapping::forEntity("Asset");
    asset->setIdentificationAttributes({"assetId"});
    asset->addAttributeMappings({{"asset_id", "assetId"}, {"url", "url"}});
    asset->setAssignsDefaultValueForMissingAttributes(true);
    std::vector<std::string> heard;   // the value each call saw
    // Called when the mapped url differs from the stored one, while the object still holds the old
    // url; the handler clears localPath, which came from that old value.
    asset->setChangeHandler("url", [&](ManagedObject& object) {
        heard.push_back(object.stringForKey("url").value_or("nil"));
        object.setValueForKey("localPath", std::nullopt);   // what came from the old value goes
    });
    // The handler did not run for a new record, for the same value, or for a change from nil to
    // "c.jpg"; it ran with "a.jpg" when the url changed and with "b.jpg" when the url was missing
    // and reset to the default.
    struct Step {
        const char* answer;
        std::vector<std::string> heard;   // every call so far
        bool copyKept;                    // the local field set before this answer survives it
    } steps[] = {
        {R"({"asset_id": 1, "url": "a.jpg"})", {}, true},                       // a new record
        {R"({"asset_id": 1, "url": "a.jpg"})", {}, true},                       // the same value
        {R"({"asset_id": 1, "url": "b.jpg"})", {"a.jpg"}, false},               // changed
        {R"({"asset_id": 1})", {"a.jpg", "b.jpg"}, false},                      // gone: the default
        {R"({"asset_id": 1, "url": "c.jpg"})", {"a.jpg", "b.jpg"}, true},       // from nothing
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.answer);
        // Before each answer the stored asset gets a local copy path and is saved, so the check
        // after the restart shows whether the handler cleared it.
        if (auto stored = context_->findByAttribute("Asset", "assetId", Value(1))) {
            stored->setValueForKey("localPath", Value("/cache/copy"));
            ASSERT_TRUE(context_->save());
        }
        auto mapped = map(step.answer, asset.get());
        ASSERT_EQ(mapped.size(), 1u);
        EXPECT_EQ(heard, step.heard);
        ASSERT_TRUE(context_->save());
        // As the file holds it: the handler's change went in with the mapping.
        context_.reset();
        std::string error;
        context_ = Context::open(model_, path_, &error);
        ASSERT_TRUE(context_) << error;
        auto stored = context_->findByAttribute("Asset", "assetId", Value(1));
        ASSERT_TRUE(stored);
        // Before the first answer no asset was stored, so no copy path was set to check.
        if (&step != &steps[0]) {
            EXPECT_EQ(stored->stringForKey("localPath").has_value(), step.copyKept);
        }
    }
}
