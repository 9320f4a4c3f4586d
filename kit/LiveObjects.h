// Count of the kit's live COM objects. On Linux it is the platform layer's
// process-wide count (so layer and kit objects add up); on Windows a count of
// the kit's own objects.
#pragma once

#include <windows.h>

// Adds delta (+1 on construction, -1 on destruction) to the count.
void KitTrackObject(LONG delta);
// Objects alive now; tests assert it returns to its starting value.
LONG KitLiveObjects();
