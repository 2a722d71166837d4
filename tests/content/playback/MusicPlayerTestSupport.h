#pragma once

#include "app/ZVUtility.h"
#include "app/api/Asset.h"
#include "app/api/Track.h"
#include "app/services/OXAnalyticsService.h"
#include "content/playback/ZVAudioPlayerViewController.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/ui/Label.h"
#include "tests/content/ClassScreenTest.h"
#include "tools/content-server/MediaGenerator.h"

#include <filesystem>
#include <string>
#include <vector>

// A class of the sample platform whose tracks are on the device (the real
// MP3 files the platform serves, copied where a sync puts them), and a music
// player of its own, set up in a key window over a plain root screen.
// Playback is real, through the null audio output; the app's timers run on
// the manual clock.
class MusicPlayerTest : public ClassScreenTest {
protected:
    void SetUp() override
    {
        ClassScreenTest::SetUp();
        media::AudioPlayer::setAudioOutput(std::string("null"));
        media::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
        fetchCatalog();
        cls = storedClass();
        ASSERT_TRUE(cls);
        tracks = cls->tracks();
        ASSERT_GE(tracks.size(), 3u);
        placeTracks();
        window = ui::Window::create({0, 0, 320, 568});
        root = ui::makeController<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        ui::Application::shared().beginReceivingRemoteControlEvents();
        player = ui::makeController<ZVAudioPlayerViewController>();
        player->setup();
    }

    void TearDown() override
    {
        if (player)
            player->dropPlaylist();
        player = nullptr;
        media::AudioPlayer::setAudioOutput(std::nullopt);
        ClassScreenTest::TearDown();
    }

    // Where the sync would have put the track's file.
    std::string pathOf(const std::shared_ptr<Track>& track) const
    {
        return ZVUtility::pathForDocumentWithRelativePath(track->audio()->assetLocalPath().value_or(""));
    }

    // Every track's file, as the platform serves it, at its local path.
    void placeTracks()
    {
        ZVUtility::setupForDownloadingClass(cls);
        contentserver::MediaGenerator generator(server().mediaDirectory());
        for (const auto& track : tracks) {
            auto audio = track->audio();
            const std::string url = audio->assetUrl().value_or("");
            const auto id = std::stoll(url.substr(url.rfind('/') + 1));
            auto asset = server().catalog().asset(contentserver::MediaKind::Track, id);
            ASSERT_TRUE(asset) << url;
            auto file = generator.file(*asset);
            ASSERT_EQ(file.status, contentserver::MediaGenerator::File::Status::Ready) << "ffmpeg makes the tracks";
            const std::string name = std::to_string(*track->trackId()) + "_" + ZVUtility::md5(url);
            audio->setAssetLocalPath(ZVUtility::relativePathForTracks(*cls->classId()) + "/" + name);
            audio->setDownloaded(true);
            std::filesystem::copy_file(file.path, pathOf(track), std::filesystem::copy_options::overwrite_existing);
        }
        cls->setDownloaded(true);
    }

    // A track of `seconds` seconds (made once, then kept with the platform's
    // media) in place of the track's file.
    void giveLongFile(const std::shared_ptr<Track>& track, int seconds)
    {
        const std::string cached =
            server().mediaDirectory() + "/test-sine-" + std::to_string(seconds) + "s-mono-16k.mp3";
        if (!std::filesystem::exists(cached)) {
            const std::string partial = cached + ".part";
            ASSERT_EQ(contentserver::MediaGenerator::runProgram(
                          {"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                           "sine=frequency=330:duration=" + std::to_string(seconds), "-ac", "1", "-ar", "16000",
                           "-c:a", "libmp3lame", "-b:a", "16k", "-f", "mp3", partial}),
                      0);
            std::filesystem::rename(partial, cached);
        }
        std::filesystem::copy_file(cached, pathOf(track), std::filesystem::copy_options::overwrite_existing);
    }

    // Loads the class from a track, as Start Class and the playlist rows do.
    void load(int index)
    {
        player->setSelectedClass(cls);
        player->changePlaylist(tracks, index);
        player->startPlaying(index);
    }

    std::vector<services::AnalyticsEvent> eventsNamedList(const std::string& name) const
    {
        std::vector<services::AnalyticsEvent> found;
        for (const auto& event : events)
            if (event.name == name)
                found.push_back(event);
        return found;
    }

    std::vector<std::string> eventNames() const
    {
        std::vector<std::string> names;
        for (const auto& event : events)
            names.push_back(event.name);
        return names;
    }

    static double number(const services::AnalyticsEvent& event, const char* key)
    {
        auto it = event.properties.find(key);
        return it == event.properties.end() ? -1 : it->second.doubleValue();
    }

    static std::string text(const services::AnalyticsEvent& event, const char* key)
    {
        auto it = event.properties.find(key);
        return it == event.properties.end() ? "(absent)" : it->second.stringValue();
    }

    std::string glyph() const { return player->lblPlayImage()->text(); }

    std::shared_ptr<ZVClass> cls;
    std::vector<std::shared_ptr<Track>> tracks;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ZVAudioPlayerViewController> player;
};
