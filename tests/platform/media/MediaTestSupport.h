#pragma once

#include "platform/media/AudioPlayer.h"
#include "tests/support/ContentServerFixture.h"
#include "tests/support/SandboxFixture.h"
#include "tools/content-server/MediaGenerator.h"

#include <filesystem>
#include <string>
#include <vector>

// Media tests play real files through the null audio output: the decoding
// is real, nothing is heard.
class MediaTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        media::AudioPlayer::setAudioOutput(std::string("null"));
    }
    void TearDown() override
    {
        media::AudioPlayer::setAudioOutput(std::nullopt);
        SandboxTest::TearDown();
    }

    // A real MP3 of the sample platform (variant v plays 6 + v seconds),
    // copied under a name without extension, as the sync stores tracks.
    std::string track(int variant, const std::string& name = "track")
    {
        contentserver::MediaGenerator generator(testsupport::sharedMediaDirectory());
        auto file = generator.file({contentserver::MediaKind::Track, 1, variant});
        EXPECT_EQ(file.status, contentserver::MediaGenerator::File::Status::Ready) << "ffmpeg makes the tracks";
        const std::string target = root() + "/" + name + std::to_string(variant);
        std::filesystem::copy_file(file.path, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }
};

// Records what a player tells its delegate.
struct RecordingDelegate : media::AudioPlayerDelegate {
    void audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool) override { finished.push_back(&player); }
    void audioPlayerDecodeErrorDidOccur(media::AudioPlayer& player, const std::string&) override
    {
        decodeErrors.push_back(&player);
    }
    void audioPlayerBeginInterruption(media::AudioPlayer& player) override { began.push_back(&player); }
    void audioPlayerEndInterruption(media::AudioPlayer& player, unsigned options) override
    {
        ended.push_back(&player);
        endOptions.push_back(options);
    }
    std::vector<media::AudioPlayer*> finished, decodeErrors, began, ended;
    std::vector<unsigned> endOptions;
};
