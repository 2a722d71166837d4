#include "content/ZVContentScreens.h"

#include "app/ZVScreens.h"
#include "content/ZVReleasesViewController.h"

void registerContentScreens()
{
    ZVScreens::registered().releases = [] { return ui::makeController<ZVReleasesViewController>(); };
}
