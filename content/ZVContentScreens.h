#pragma once

// Registers the content screens the root container starts its stacks with
// (the releases screen) and the music player the app delegate makes.
void registerContentScreens();
