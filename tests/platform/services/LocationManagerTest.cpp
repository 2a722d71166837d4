/*
 * Checks LocationManager, which answers from a testing source or, failing that, the ZELVO_LOCATION
 * variable, and reports "Location services denied" when neither gives a usable position. Answers
 * are queued for the run loop rather than given during startUpdatingLocation, so tests call
 * runUntilIdle before checking. clearSource runs before and after each test so neither source
 * leaks into the next, and start wires the update and failure callbacks into the fixture's
 * vectors.
 */
#include "platform/services/LocationManager.h"

#include "tests/support/SandboxFixture.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

using services::LocationManager;
using Position = std::pair<double, double>;

class LocationManagerTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        clearSource();
    }
    void TearDown() override
    {
        clearSource();
        SandboxTest::TearDown();
    }
    static void clearSource()
    {
        LocationManager::setSourceForTesting(std::nullopt);
        unsetenv("ZELVO_LOCATION");
    }

    // Starts `manager` and collects what it answers.
    void start(LocationManager& manager)
    {
        // The callbacks capture the fixture, which outlives every manager a test makes.
        manager.onUpdate([this](double latitude, double longitude) { updates.emplace_back(latitude, longitude); });
        manager.onFailure([this](const std::string& error) { failures.push_back(error); });
        manager.setDistanceFilterNone();
        manager.setDesiredAccuracy(3000);
        manager.startUpdatingLocation();
    }

    std::vector<Position> updates;
    std::vector<std::string> failures;
};

TEST_F(LocationManagerTest, ASourceGivesOneUpdateOnTheRunLoop)
{
    LocationManager::setSourceForTesting(Position{52.52, 13.405});
    LocationManager manager;
    start(manager);
    EXPECT_TRUE(updates.empty()) << "answers wait for the run loop";
    EXPECT_FALSE(manager.location());

    runUntilIdle();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Position{52.52, 13.405}));
    EXPECT_EQ(manager.location(), (Position{52.52, 13.405}));
    EXPECT_TRUE(failures.empty());
}

TEST_F(LocationManagerTest, TheEnvironmentVariableIsTheSource)
{
    setenv("ZELVO_LOCATION", "48.8566,2.3522", 1);
    LocationManager manager;
    start(manager);
    runUntilIdle();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Position{48.8566, 2.3522}));

    // The testing source wins over the variable.
    LocationManager::setSourceForTesting(Position{-33.9, 151.2});
    // Starting the same manager again reads the sources afresh and gives a second update.
    manager.startUpdatingLocation();
    runUntilIdle();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(manager.location(), (Position{-33.9, 151.2}));
}

TEST_F(LocationManagerTest, NoUsableSourceIsDenied)
{
    // A null entry stands for the variable being unset.
    for (const char* env : {static_cast<const char*>(nullptr), "", "somewhere", "48,8566"}) {
        SCOPED_TRACE(env ? env : "(unset)");
        if (env)
            setenv("ZELVO_LOCATION", env, 1);
        else
            unsetenv("ZELVO_LOCATION");
        updates.clear();
        failures.clear();
        // "48,8566" is a valid pair but out of range: the comma is not a decimal point.
        LocationManager manager;
        start(manager);
        // The denial also waits for the run loop.
        EXPECT_TRUE(failures.empty());
        runUntilIdle();
        EXPECT_EQ(failures, std::vector<std::string>{"Location services denied"});
        EXPECT_TRUE(updates.empty());
        EXPECT_FALSE(manager.location());
    }
}

TEST_F(LocationManagerTest, ParsesLatitudeCommaLongitude)
{
    struct Case { const char* text; std::optional<Position> expected; };
    // Whitespace around either number and a leading + are accepted; latitude 90 and longitude -180
    // are in range, 90.1 and 180.5 are not. A single number, another separator, a third part,
    // trailing text, an empty part, two signs, nan and inf are all rejected.
    const Case cases[] = {
        {"52.52,13.405", Position{52.52, 13.405}},
        {" -33.86 , 151.21 ", Position{-33.86, 151.21}},
        {"+10,-20", Position{10, -20}},
        {"90,-180", Position{90, -180}},
        {"90.1,0", std::nullopt},
        {"0,180.5", std::nullopt},
        {"52.52", std::nullopt},
        {"52.52;13.4", std::nullopt},
        {"1,2,3", std::nullopt},
        {"52.5x,13.4", std::nullopt},
        {",13.4", std::nullopt},
        {"+-1,2", std::nullopt},
        {"nan,0", std::nullopt},
        {"inf,0", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocationManager::parseSource(c.text), c.expected) << c.text;
}

TEST_F(LocationManagerTest, AManagerGoneBeforeTheLoopTurnsAnswersNobody)
{
    LocationManager::setSourceForTesting(Position{1, 2});
    {
        LocationManager manager;
        start(manager);
    }
    // The manager was destroyed before the loop ran, so its queued answer reaches neither
    // callback.
    runUntilIdle();
    EXPECT_TRUE(updates.empty());
    EXPECT_TRUE(failures.empty());
}

} // namespace
