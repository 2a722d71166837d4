#pragma once

// Registers the account screens the root container starts its stacks with:
// the welcome page (with its sign-in screen) and the settings screen.
void registerAccountScreens();
