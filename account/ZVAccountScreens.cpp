#include "account/ZVAccountScreens.h"

#include "account/LoginByEmailViewController.h"
#include "account/LoginScreenController.h"
#include "account/ZVSettingsViewController.h"
#include "app/ZVScreens.h"

void registerAccountScreens()
{
    auto& screens = ZVScreens::registered();
    screens.welcome = [] {
        auto welcome = ui::makeController<LoginScreenController>();
        welcome->setSignInScreenFactory([] { return ui::makeController<LoginByEmailViewController>(); });
        return welcome;
    };
    screens.settings = [] { return ui::makeController<ZVSettingsViewController>(); };
}
