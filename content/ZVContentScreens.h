#pragma once

// Registers the content screens the root container starts its stacks with:
// the releases screen.
void registerContentScreens();
