/*
 * Keeps one process-wide player factory, which setFactory replaces and factory hands out by
 * reference.
 */
#include "app/ZVMusicPlayer.h"

namespace {
ZVMusicPlayer::Factory& registeredFactory()
{
    static ZVMusicPlayer::Factory factory;
    return factory;
}
} // namespace

void ZVMusicPlayer::setFactory(Factory factory) { registeredFactory() = std::move(factory); }

const ZVMusicPlayer::Factory& ZVMusicPlayer::factory() { return registeredFactory(); }
