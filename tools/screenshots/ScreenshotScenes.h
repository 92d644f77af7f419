#pragma once

#include "tools/screenshots/SceneDriver.h"

#include <vector>

// Every scene the screenshot tool renders, in order.
const std::vector<ScreenshotScene> &screenshotScenes();
