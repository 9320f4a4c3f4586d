// The process-wide count of live COM objects of the layer and the kit.
#include <pomrel_layer.h>

#include <atomic>

namespace {
std::atomic<LONG> g_lLiveComObjects{0};
}

extern "C" LONG WINAPI PomrelLiveComObjects(void) { return g_lLiveComObjects.load(); }

extern "C" void WINAPI PomrelTrackComObject(LONG delta) { g_lLiveComObjects.fetch_add(delta); }
