#pragma once

// Registers the content screens the root container starts its stacks with:
// the releases screen; and what signing out must reach in content.
void registerContentScreens();
