#include "content/playback/ZVMusicPlayerHook.h"

#include "platform/foundation/Log.h"

#include <string>

namespace zvmusic {

void stopAndHide() { foundation::Log::write("Music: no music player to stop and hide"); }

void pauseIfPlaying() { foundation::Log::write("Music: no music player to pause"); }

void dropPlaylistOfClass(int classId)
{
    foundation::Log::write("Music: no music player to drop the playlist of class " + std::to_string(classId));
}

} // namespace zvmusic
