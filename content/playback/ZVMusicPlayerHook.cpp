/*
 * Gives the class actions and the video player three ways into the shared music player; each
 * fetches `shared()` first and returns at once when there is no player.
 */
#include "content/playback/ZVMusicPlayerHook.h"

#include "content/playback/ZVAudioPlayerViewController.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/Label.h"

namespace zvmusic {

void stopAndHide()
{
    auto player = ZVAudioPlayerViewController::shared();
    if (!player)
        return;
    player->stop(true);
    player->hideMusicPlaylist();
    player->hideMusicPlayer();
    player->hideDock();
}

void pauseIfPlaying()
{
    auto player = ZVAudioPlayerViewController::shared();
    if (!player || !player->player() || !player->player()->isPlaying())
        return;
    player->player()->pause();
    // The label is set here because pausing the audio object directly goes around the player's own
    // play/pause toggle.
    if (player->lblPlayImage())
        player->lblPlayImage()->setText("E");
}

void dropPlaylistOfClass(int classId)
{
    if (auto player = ZVAudioPlayerViewController::shared())
        player->dropPlaylist(classId);
}

} // namespace zvmusic
