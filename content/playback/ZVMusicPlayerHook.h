#pragma once

// Where the class actions and the video player reach the class music player.
// The music player is not in this tree yet: until it is, each call only
// writes a log line.
// MERGE(playback): point each function at ZVAppDelegate::getAudioPlayer().
namespace zvmusic {

// `stop:` YES, `hideMusicPlaylist`, `hideMusicPlayer`, `hideDock`, in that order.
void stopAndHide();
// The music pauses when it plays, and the player's play label shows "E".
void pauseIfPlaying();
// The class's files are gone: the player lets go of the class's playlist.
void dropPlaylistOfClass(int classId);

} // namespace zvmusic
