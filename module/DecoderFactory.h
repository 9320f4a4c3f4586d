// Creation and destruction of decoder objects for the factory exports and the
// media description probe.
#pragma once

#include <windows.h>

#include "pomrel.h"

struct AudioDecoder;

// A new decoder, already opened on pszPath with the two pass-through values
// handed to its Open; NULL when it cannot be allocated or Open fails, in which
// case the half-built object has been destroyed again.
VideoDecoder* CreateVideoDecoder(LPCWSTR pszPath, int32_t nParam1, int32_t nParam2);
AudioDecoder* CreateAudioDecoder(LPCWSTR pszPath, int32_t nParam1, int32_t nParam2);

// Destroys a decoder of either kind through slot 0 of its table (the scalar
// deleting destructor, asked to free). NULL does nothing.
void DestroyDecoder(void* pDecoder);
