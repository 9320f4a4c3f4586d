/*
 * Forwards both calls to the platform layer, which holds the count.
 */
#include "LiveObjects.h"

#include <pomrel_layer.h>

void KitTrackObject(LONG delta) { PomrelTrackComObject(delta); }

LONG KitLiveObjects() { return PomrelLiveComObjects(); }
