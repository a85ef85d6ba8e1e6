#pragma once

// Registers the items the application's own pages draw with (not offered to device-supplied QML).
void registerUiItems();
