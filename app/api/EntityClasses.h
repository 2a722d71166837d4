#pragma once

// Makes every context build the app's entity classes (ZVClass, Track, User,
// ...) for their entities. Safe to call any number of times, from any
// thread; must run before the first context makes objects. The object store
// calls it when it is built.
void registerEntityClasses();
