#pragma once

// Where the class actions and the video player reach the class music player
// (the app's one `ZVAudioPlayerViewController`). Each call does nothing when
// there is no player.
namespace zvmusic {

// `stop:` YES, `hideMusicPlaylist`, `hideMusicPlayer`, `hideDock`, in that order.
void stopAndHide();
// The music pauses when it plays, and the player's play label shows "E".
void pauseIfPlaying();
// The class's files are gone: the player lets go of the class's playlist.
void dropPlaylistOfClass(int classId);

} // namespace zvmusic
