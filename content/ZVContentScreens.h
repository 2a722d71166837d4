#pragma once

// Registers the content screens the root container starts its stacks with
// (the releases screen), the music player the app delegate makes, and what
// signing out must reach in content.
void registerContentScreens();
