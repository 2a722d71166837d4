#include "app/ZVAppData.h"

#include "platform/ui/Image.h"

ZVAppData::ZVAppData() : coverPageImage_(ui::Image::imageNamed("gradient.png")) {}
