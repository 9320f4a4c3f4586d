// Services of the Linux platform layer that have no Win32 counterpart.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// Number of COM objects of the layer and of the kit alive in this process.
// Tests compare it before and after a piece of work.
LONG WINAPI PomrelLiveComObjects(void);

// Each such object adds +1 when constructed and -1 when destroyed.
void WINAPI PomrelTrackComObject(LONG delta);

#ifdef __cplusplus
}
#endif
