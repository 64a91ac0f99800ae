#pragma once

// True when the windows of this process are on a screen that someone may see: not on Qt's offscreen or
// minimal platform, which a run without a desktop, the service and the tests use.
bool WindowsOnScreen();
