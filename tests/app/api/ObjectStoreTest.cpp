/*
 * Checks how the app's persistence is set up. Creating the API mapper builds the shared object
 * manager, with its base URL, its SQLite store in the sandbox documents folder and two response
 * descriptors. The bundled model declares each entity with its delete and ordering rules. The app
 * delegate's context stays empty until the mapper exists and is then kept, and the access point
 * reports fixed names. The manager, delegate and configuration are process-wide singletons, so the
 * fixture resets them around every test to keep one test's store out of the next.
 */
#include "app/ZVAppDelegate.h"
#include "app/api/Asset.h"
#include "app/api/CoreDataManager.h"
#include "app/api/Track.h"
#include "app/api/ZVAPIMapper.h"
#include "app/api/ZVClass.h"
#include "app/services/OXConfigService.h"
#include "platform/foundation/Sandbox.h"
#include "platform/store/EntityMapping.h"
#include "platform/store/ObjectManager.h"
#include "platform/store/ObjectModel.h"
#include "platform/store/ResponseDescriptor.h"
#include "platform/ui/Application.h"
#include "tests/support/SandboxFixture.h"

#include <algorithm>
#include <filesystem>

class ObjectStoreTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // Cleared before the test as well as after, so a manager left by anything that ran earlier
        // cannot stand in for the one the mapper builds.
        store::ObjectManager::setShared(nullptr);
    }
    void TearDown() override
    {
        // Delegate, manager and configuration all outlive a single test; dropping them here lets
        // the next test's first create() start from nothing.
        ui::Application::shared().setDelegate(nullptr);
        store::ObjectManager::setShared(nullptr);
        OXConfigService::shared().setModel(nullptr);
        SandboxTest::TearDown();
    }
};

TEST_F(ObjectStoreTest, TheApiClientBuildsTheSharedStoreMappingsAndDescriptors)
{
    auto config = std::make_shared<OXConfigModel>();
    config->apiHost = "api.example.org";
    config->shouldUseSSL = true;
    OXConfigService::shared().setModel(config);

    auto mapper = ZVAPIMapper::create();
    EXPECT_FALSE(mapper->waitingForUserLoading());
    auto manager = store::ObjectManager::shared();
    ASSERT_TRUE(manager);
    // The host comes from the config, the scheme is https because shouldUseSSL is set, and the
    // fixed /m/zv/ prefix follows.
    EXPECT_EQ(manager->baseURL(), "https://api.example.org/m/zv/");
    EXPECT_EQ(mapper->baseURL(), manager->baseURL());

    ASSERT_TRUE(manager->managedObjectStore());
    const std::string path = foundation::Sandbox::documents() + "/Zelvo.sqlite";
    EXPECT_EQ(manager->managedObjectStore()->persistentStorePath(), path);
    EXPECT_TRUE(std::filesystem::exists(path));
    // The store's main-queue context and the access point's context must be the same object, or
    // saves through one would miss the other.
    EXPECT_EQ(manager->managedObjectStore()->mainQueueContext(), CoreDataManager::instance().managedObjectContext());

    const auto& descriptors = manager->responseDescriptors();
    ASSERT_EQ(descriptors.size(), 2u);
    EXPECT_EQ(descriptors[0]->pathPattern(), "releases");
    EXPECT_EQ(descriptors[1]->pathPattern(), "releases/:release_id");
    for (const auto& d : descriptors) {
        EXPECT_EQ(d->keyPath(), "class");
        EXPECT_EQ(d->mapping()->entityName(), "ZVClass");
        // The path is one the descriptor's own pattern matches, so the false result comes from
        // status 300 alone; the check after the loop shows 299 is accepted, so the accepted range
        // ends at 299.
        EXPECT_FALSE(d->matches(d->pathPattern() == "releases" ? "releases" : "releases/12", 300));
    }
    EXPECT_TRUE(descriptors[1]->matches("releases/12", 299));

    auto formats = store::EntityMapping::defaultDateFormats();
    // Counted rather than merely searched for, so a second registration of the format would show
    // as 2.
    EXPECT_EQ(std::count(formats.begin(), formats.end(), ZVAPIMapper::kDateFormat), 1);
    ZVAPIMapper::create();   // the format is registered once however often
    formats = store::EntityMapping::defaultDateFormats();
    EXPECT_EQ(std::count(formats.begin(), formats.end(), ZVAPIMapper::kDateFormat), 1);
}

TEST_F(ObjectStoreTest, TheShippedModelCarriesEveryEntityAndItsRules)
{
    auto model = CoreDataManager::instance().managedObjectModel();
    ASSERT_TRUE(model);
    for (const char* name : {"ZVClass", "ClassSequence", "Exercise", "Asset", "Playlist", "Track", "User", "ClassVideo"})
        EXPECT_TRUE(model->entity(name)) << name;

    auto* cls = model->entity("ZVClass");
    ASSERT_TRUE(cls);
    for (const char* owned : {"artwork", "video", "sequences", "playlist", "tracks"}) {
        auto* r = cls->relationshipNamed(owned);
        ASSERT_TRUE(r) << owned;
        EXPECT_EQ(r->deleteRule, store::DeleteRule::Cascade) << owned;
    }
    EXPECT_TRUE(cls->relationshipNamed("sequences")->ordered);
    EXPECT_TRUE(cls->relationshipNamed("tracks")->ordered);
    auto* playlistTracks = model->entity("Playlist")->relationshipNamed("tracks");
    ASSERT_TRUE(playlistTracks);
    EXPECT_TRUE(playlistTracks->toMany);
    EXPECT_FALSE(playlistTracks->ordered);
    // These pin each attribute type exactly as the model declares it, so any change to the model's
    // types shows up here.
    EXPECT_EQ(model->entity("User")->attributeType("customerId"), store::AttributeType::Date);
    EXPECT_EQ(model->entity("ClassSequence")->attributeType("position"), store::AttributeType::String);
    EXPECT_EQ(model->entity("Track")->attributeType("position"), store::AttributeType::Integer32);

    // Deleting a class takes what it owns with it.
    ZVAPIMapper::create();
    auto c = ZVClass::create(foundation::Value(foundation::Dictionary{{"class_id", 1}}));
    ASSERT_TRUE(c);
    auto track = Track::create();
    track->setAudio(Asset::create());
    c->setTracks({track});
    ASSERT_TRUE(c->save());
    // Only the class is deleted; the empty Track and Asset lists afterward show the cascade
    // reaches through the track to its audio asset.
    c->deleteObject();
    EXPECT_FALSE(Track::all());
    EXPECT_FALSE(Asset::all());
}

TEST_F(ObjectStoreTest, TheDelegatesContextIsNilUntilTheApiClientExistsThenKept)
{
    auto delegate = ZVAppDelegate::create();
    ui::Application::shared().setDelegate(delegate);
    EXPECT_FALSE(delegate->managedObjectContext());
    EXPECT_FALSE(CoreDataManager::instance().managedObjectContext());
    // With no context yet, saving still reports success, since there is nothing to write.
    EXPECT_TRUE(CoreDataManager::instance().saveContext());

    ZVAPIMapper::create();
    auto context = delegate->managedObjectContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(CoreDataManager::instance().managedObjectContext(), context);
    EXPECT_EQ(delegate->managedObjectModel(), CoreDataManager::instance().managedObjectModel());
    EXPECT_EQ(&context->model(), delegate->managedObjectModel().get());

    // Once answered, the context is the delegate's for the rest of the run.
    store::ObjectManager::setShared(nullptr);
    // The delegate keeps the context it first answered, so dropping the shared manager does not
    // take that context away.
    EXPECT_EQ(delegate->managedObjectContext(), context);
    EXPECT_EQ(CoreDataManager::instance().managedObjectContext(), context);

    // Saving through the access point saves the delegate's context.
    auto c = ZVClass::create();
    ASSERT_TRUE(c);
    // Creating the class inserts it into the context, and that insertion is what makes the context
    // report pending changes.
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(CoreDataManager::instance().saveContext());
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(ObjectStoreTest, TheAccessPointsNames)
{
    auto& manager = CoreDataManager::instance();
    EXPECT_EQ(manager.databaseName(), "Zelvo.sqlite");
    EXPECT_EQ(manager.appName(), "Zelvo");
    EXPECT_EQ(manager.modelName(), "Zelvo");
    EXPECT_EQ(manager.applicationDocumentsDirectory(), foundation::Sandbox::documents());
}
