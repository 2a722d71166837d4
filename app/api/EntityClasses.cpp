/*
 * Registers each of the app's eight entity classes once per process; call_once makes any
 * concurrent or repeated call wait for the single registration or skip it.
 */
#include "app/api/EntityClasses.h"

#include "app/api/Asset.h"
#include "app/api/ClassSequence.h"
#include "app/api/ClassVideo.h"
#include "app/api/Exercise.h"
#include "app/api/Playlist.h"
#include "app/api/Track.h"
#include "app/api/User.h"
#include "app/api/ZVClass.h"

#include <mutex>

void registerEntityClasses()
{
    static std::once_flag once;
    // If a registration throws, call_once leaves the flag unset, so the next call retries.
    std::call_once(once, [] {
        activerecord::registerEntityClass<ZVClass>();
        activerecord::registerEntityClass<ClassSequence>();
        activerecord::registerEntityClass<Exercise>();
        activerecord::registerEntityClass<Asset>();
        activerecord::registerEntityClass<Playlist>();
        activerecord::registerEntityClass<Track>();
        activerecord::registerEntityClass<User>();
        activerecord::registerEntityClass<ClassVideo>();
    });
}
