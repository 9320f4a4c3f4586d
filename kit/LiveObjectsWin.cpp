/*
 * Counts live objects with interlocked calls; comparing and exchanging 0 with 0 just reads.
 */
#include "LiveObjects.h"

namespace {
LONG volatile g_cLiveObjects = 0;
}

void KitTrackObject(LONG delta) { InterlockedExchangeAdd(&g_cLiveObjects, delta); }

LONG KitLiveObjects() { return InterlockedCompareExchange(&g_cLiveObjects, 0, 0); }
