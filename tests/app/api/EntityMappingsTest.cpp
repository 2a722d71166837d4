/*
 * Tests that JSON answers for the content paths, passed through the shared ObjectManager's
 * mapResponse as status 200, reach ZVClass and its related entities and are written to the file.
 * The map helper parses and maps a body and fails the test on either error. onlyClass and trackIds
 * then read the result back in the order the class holds it. The tests check key-by-key mapping, a
 * second answer updating the same record by id while keeping local state, and what happens to
 * relationships that a later answer leaves out.
 */
#include "app/api/Asset.h"
#include "app/api/ClassSequence.h"
#include "app/api/Exercise.h"
#include "app/api/Playlist.h"
#include "app/api/Track.h"
#include "app/api/ZVClass.h"
#include "platform/foundation/Json.h"
#include "tests/support/app/StoreTestSupport.h"

using foundation::Value;

// Answers of the content requests mapped through the shared object manager,
// as the REST layer maps them, into the app's store.
class EntityMappingsTest : public StoreTest {
protected:
    // Returns false, with the test already failed, when the text is not JSON or the mapping
    // reports an error. Callers wrap it in ASSERT_TRUE to stop early.
    bool map(const std::string& path, const std::string& json)
    {
        auto body = foundation::parseJson(json);
        EXPECT_TRUE(body) << json;
        if (!body)
            return false;
        store::ObjectManager::MappingResult result;
        std::string error;
        bool ok = store::ObjectManager::shared()->mapResponse(path, 200, *body, result, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    // Expects exactly one class and returns the first one, or null when none is found.
    std::shared_ptr<ZVClass> onlyClass()
    {
        auto classes = ZVClass::all();
        EXPECT_TRUE(classes);
        if (!classes)
            return nullptr;
        EXPECT_EQ(classes->size(), 1u);
        return classes->front();
    }

    // Lists the class's track ids in relationship order, with -1 for an absent id, so that order
    // differences show up.
    static std::vector<std::int64_t> trackIds(const ZVClass& c)
    {
        std::vector<std::int64_t> out;
        for (const auto& t : c.tracks())
            out.push_back(t->trackId().value_or(-1));
        return out;
    }
};

TEST_F(EntityMappingsTest, EveryJsonKeyReachesItsProperty)
{
    // The body covers every mapped key of the class, a sequence, an exercise with two photos, a
    // playlist with two tracks, and nested assets at each level.
    ASSERT_TRUE(map("releases/12", R"({"class": {
        "id": 12, "description": "Long", "created_at": "2024-01-02T03:04:05Z", "gf_class": 1,
        "information": "# Info", "likes_count": 4, "name": "Abs", "pre_chore": 2, "program_id": 77,
        "pt_class": 0, "public": true, "shares_count": 3, "short_description": "Short", "status": "live",
        "sync_to_mobile": false, "total_time": 1800,
        "artwork": {"id": 501, "url": "http://cdn/a.jpg"},
        "video": {"id": 502, "url": "http://cdn/c.mp4"},
        "sequences": [{"id": 21, "is_custom": true, "duration": 300, "incline_level": "4", "likes_counts": 6,
                       "name": "Warm up", "no_of_exercises": 2, "position": "1", "pulley_cable": "low",
                       "pulley_placement": "high", "description": "Gentle", "shares_counts": 7,
                       "video": {"id": 503, "url": "http://cdn/s.mp4"},
                       "exercises": [{"id": 31, "body_position": "standing", "instructions": "Lift",
                                      "name": "Squat", "public": true, "reps": 10, "status": "live",
                                      "tempo": "2-1-2", "thumbnail": "t.jpg", "count": 3,
                                      "photos": [{"id": 504, "url": "http://cdn/p1.jpg"},
                                                 {"id": 505, "url": "http://cdn/p2.jpg"}]}]}],
        "playlist": {"id": 41, "total_size": "12 MB", "total_time": "30:00",
                     "tracks": [{"id": 62, "artist": "Band", "time": 200, "title": "Two", "position": 2,
                                 "audio": {"id": 506, "url": "http://cdn/2.mp3"}},
                                {"id": 61, "artist": "Band", "time": 180, "title": "One", "position": 1}]}}})"));

    auto c = onlyClass();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->classId(), 12);
    EXPECT_EQ(c->classDescriptionText(), "Long");
    EXPECT_EQ(c->createdAt(), foundation::Date{1704164645});
    EXPECT_EQ(c->gfClass(), 1);
    EXPECT_EQ(c->information(), "# Info");
    EXPECT_EQ(c->likesCount(), 4);
    EXPECT_EQ(c->name(), "Abs");
    EXPECT_EQ(c->preChore(), 2);
    EXPECT_EQ(c->programId(), 77);
    EXPECT_EQ(c->ptClass(), 0);
    EXPECT_EQ(c->publicClass(), true);
    EXPECT_EQ(c->sharesCount(), 3);
    EXPECT_EQ(c->shortDescriptionText(), "Short");
    EXPECT_EQ(c->status(), "live");
    EXPECT_EQ(c->syncToMobile(), false);
    EXPECT_EQ(c->totalTime(), 1800);
    // downloaded is absent from the JSON, so it keeps its default.
    EXPECT_EQ(c->downloaded(), false);   // local, at its default
    ASSERT_TRUE(c->artwork());
    EXPECT_EQ(c->artwork()->assetUrl(), "http://cdn/a.jpg");
    ASSERT_TRUE(c->video());
    EXPECT_EQ(c->video()->assetId(), 502);

    ASSERT_EQ(c->sequences().size(), 1u);
    auto s = c->sequences().front();
    EXPECT_EQ(s->sequenceId(), 21);
    // Renamed keys land on their own properties here: is_custom on custom and public on
    // publicExercise.
    EXPECT_EQ(s->custom(), true);
    EXPECT_EQ(s->duration(), 300);
    EXPECT_EQ(s->inclineLevel(), "4");
    EXPECT_EQ(s->likesCount(), 6);
    EXPECT_EQ(s->name(), "Warm up");
    EXPECT_EQ(s->noOfExercises(), 2);
    EXPECT_EQ(s->position(), "1");
    EXPECT_EQ(s->pulleyCable(), "low");
    EXPECT_EQ(s->pulleyPlacement(), "high");
    EXPECT_EQ(s->sequenceDescription(), "Gentle");
    EXPECT_EQ(s->sharesCount(), 7);
    ASSERT_TRUE(s->video());
    EXPECT_EQ(s->video()->assetId(), 503);

    ASSERT_EQ(s->exercises().size(), 1u);
    auto e = s->exercises().front();
    EXPECT_EQ(e->exerciseId(), 31);
    EXPECT_EQ(e->bodyPosition(), "standing");
    EXPECT_EQ(e->instructions(), "Lift");
    EXPECT_EQ(e->name(), "Squat");
    EXPECT_EQ(e->publicExercise(), true);
    EXPECT_EQ(e->reps(), 10);
    EXPECT_EQ(e->status(), "live");
    EXPECT_EQ(e->tempo(), "2-1-2");
    EXPECT_EQ(e->thumbnail(), "t.jpg");
    EXPECT_EQ(e->count(), 3);
    ASSERT_EQ(e->photos().size(), 2u);
    EXPECT_EQ(e->photos()[0]->assetId(), 504);
    EXPECT_EQ(e->photos()[1]->assetId(), 505);

    ASSERT_TRUE(c->playlist());
    EXPECT_EQ(c->playlist()->playListId(), 41);
    // The playlist's total_size and total_time stay text as sent.
    EXPECT_EQ(c->playlist()->total_size(), "12 MB");
    EXPECT_EQ(c->playlist()->total_time(), "30:00");
    // Tracks nested under the playlist end up on the class, not on the playlist. They keep the
    // array's order 62, 61 rather than sorting by position.
    EXPECT_TRUE(c->playlist()->tracks().empty());   // the class carries the tracks
    EXPECT_EQ(trackIds(*c), (std::vector<std::int64_t>{62, 61}));
    auto t = c->tracks().front();
    EXPECT_EQ(t->artist(), "Band");
    EXPECT_EQ(t->time(), 200);
    EXPECT_EQ(t->title(), "Two");
    EXPECT_EQ(t->position(), 2);
    ASSERT_TRUE(t->audio());
    EXPECT_EQ(t->audio()->assetUrl(), "http://cdn/2.mp3");

    // Written through to the file.
    auto other = reopen();
    ASSERT_TRUE(other);
    auto stored = ZVClass::where("classId == 12", *other);
    ASSERT_TRUE(stored);
    EXPECT_EQ(trackIds(*stored->front()), (std::vector<std::int64_t>{62, 61}));
}

TEST_F(EntityMappingsTest, AClassListedThenDetailedStaysOneRecordWithItsDownloadState)
{
    ASSERT_TRUE(map("releases", R"({"class": [{"id": 12, "name": "Abs", "likes_count": 4},
                                              {"id": 13, "name": "Core"}]})"));
    // The listed class is marked downloaded locally and saved before the detail answer arrives.
    auto listed = ZVClass::where("classId == 12");
    ASSERT_TRUE(listed);
    listed->front()->setDownloaded(true);
    ASSERT_TRUE(listed->front()->save());

    // The detail answer for id 12 updates the same record instead of adding a second one.
    ASSERT_TRUE(map("releases/12", R"({"class": {"id": 12, "name": "Abs, new", "total_time": 900}})"));
    auto classes = ZVClass::where(foundation::Dictionary{{"classId", 12}});
    ASSERT_TRUE(classes);
    ASSERT_EQ(classes->size(), 1u);
    auto c = classes->front();
    EXPECT_EQ(c->name(), "Abs, new");
    EXPECT_EQ(c->totalTime(), 900);
    // likes_count is missing from the detail answer, so it is reset. downloaded is never sent and
    // stays true.
    EXPECT_FALSE(c->likesCount());   // missing from the answer: back to its default
    EXPECT_EQ(c->downloaded(), true);
    // Class 13 from the list is still present, so there are two classes in all.
    EXPECT_EQ(ZVClass::all()->size(), 2u);

    auto other = reopen();
    auto stored = ZVClass::where("classId == 12", *other);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front()->downloaded(), true);
}

TEST_F(EntityMappingsTest, MissingRelationshipsAreKeptOnClassesAndClearedBelow)
{
    // The first answer fills every relationship. The second leaves out the playlist, the
    // sequence's video and the exercise's photos.
    ASSERT_TRUE(map("releases/12", R"({"class": {"id": 12, "name": "Abs",
        "sequences": [{"id": 21, "video": {"id": 503, "url": "http://cdn/s.mp4"},
                       "exercises": [{"id": 31, "photos": [{"id": 504}]}]}],
        "playlist": {"id": 41, "tracks": [{"id": 61}, {"id": 62}]}}})"));
    ASSERT_TRUE(map("releases/12", R"({"class": {"id": 12, "name": "Abs",
        "sequences": [{"id": 21, "exercises": [{"id": 31}]}]}})"));

    auto c = onlyClass();
    ASSERT_TRUE(c);
    // The class keeps the playlist and its tracks that the second answer omitted.
    ASSERT_TRUE(c->playlist());
    EXPECT_EQ(c->playlist()->playListId(), 41);
    EXPECT_EQ(trackIds(*c), (std::vector<std::int64_t>{61, 62}));

    ASSERT_EQ(c->sequences().size(), 1u);
    auto s = c->sequences().front();
    // One level down, the omitted video and photos are cleared.
    EXPECT_FALSE(s->video());
    ASSERT_EQ(s->exercises().size(), 1u);
    EXPECT_TRUE(s->exercises().front()->photos().empty());

    auto other = reopen();
    auto stored = ZVClass::all(*other);
    ASSERT_TRUE(stored);
    // The same split holds in the file: the class relationships are kept and the sequence's video
    // is gone.
    EXPECT_TRUE(stored->front()->playlist());
    EXPECT_EQ(trackIds(*stored->front()), (std::vector<std::int64_t>{61, 62}));
    EXPECT_FALSE(stored->front()->sequences().front()->video());
}
