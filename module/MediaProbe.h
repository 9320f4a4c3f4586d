// The media description probe: what a file holds, found by opening it once
// with a video decoder and once with an audio decoder, entered into a
// description of the library quonda.dll.
#pragma once

#include <windows.h>

#include "quonda.h"

// Results of the two decoder probes.
enum ProbeResult {
    kProbeOk = 0,
    kProbeCannotOpen = -1,  // the decoder could not be created or opened
    kProbeNoBuffer = 100,   // no output buffer
};

// Opens a decoder of one kind on pszPath, copies its format block (48 bytes
// for video, 32 for audio) into pFormat and its codec FOURCC into *pdwFourCC
// (when pdwFourCC is not NULL), and destroys the decoder again.
int ProbeVideoDecoder(void* pFormat, LPCWSTR pszPath, DWORD* pdwFourCC);
int ProbeAudioDecoder(void* pFormat, LPCWSTR pszPath, DWORD* pdwFourCC);

// True when the ANSI form of pszPath ends in ".ifo" or ".iso" (any case):
// disc files, which the probe refuses. pszAnsi receives that form, cut to
// cbAnsi bytes and always terminated.
bool IsRefusedExtension(LPCWSTR pszPath, char* pszAnsi, int cbAnsi);

// A new description with one program and a stream for each decoder kind that
// opens the file (video first), the durations and FOURCCs filled in; NULL
// for a refused extension, when neither decoder opens the file, or when the
// library is missing. The caller frees it with FreeMediaDescription, which is
// the library's ordinal 106 itself (Exports.cpp).
QuondaDescription* GetMediaDescriptionOf(LPCWSTR pszPath);
