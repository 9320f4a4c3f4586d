// The editing services' null renderer, which discards every sample it gets.
// Not part of dshow.h, as on Windows.
#pragma once

#include <strmif.h>

DEFINE_GUID(CLSID_NullRenderer, 0xc1f400a4, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37);
