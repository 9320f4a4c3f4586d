// The system filters of the Linux platform layer (sysfilters/): a
// source/splitter, video and audio decoders, a Windows Media audio decoder and
// two renderers, all decoding with FFmpeg.
//
// The layer registers them in its filter registry when libpomrel_platform.so is
// loaded; their code lives in libpomrel_filters.so beside it, which is loaded
// on first use (the first probe of a file or the first filter created), so
// that a process that never builds a graph never loads FFmpeg.
#pragma once

#include <windows.h>
#include <guiddef.h>

// Class IDs of the layer's own filters. The Windows Media reader keeps the
// class ID of the platform's reader, {187463A0-5BB7-11D3-ACBE-0080C75E246E},
// so that code looking for it finds the filter that reads ASF files here.
DEFINE_GUID(CLSID_PomrelFileSource, 0x7494b799, 0x579e, 0x4aad, 0xb0, 0x5c, 0x34, 0x2b, 0x2d, 0x5d, 0xe4,
            0x66);
DEFINE_GUID(CLSID_PomrelWmReader, 0x187463a0, 0x5bb7, 0x11d3, 0xac, 0xbe, 0x00, 0x80, 0xc7, 0x5e, 0x24, 0x6e);
DEFINE_GUID(CLSID_PomrelVideoDecoder, 0x27a24812, 0xe102, 0x42a9, 0x98, 0x3f, 0x2b, 0x28, 0xd0, 0x39, 0x68,
            0x94);
DEFINE_GUID(CLSID_PomrelAudioDecoder, 0x551b123c, 0xc3c4, 0x4722, 0xac, 0x35, 0xb1, 0xfc, 0xe3, 0xa6, 0xf7,
            0x3b);
DEFINE_GUID(CLSID_PomrelWmaDecoder, 0x11028cf3, 0xab28, 0x41f0, 0x88, 0x88, 0xc9, 0x3f, 0xd1, 0x22, 0xc3,
            0x8f);
DEFINE_GUID(CLSID_PomrelVideoRenderer, 0x11ece917, 0xa64b, 0x43ac, 0xb0, 0xc3, 0xf1, 0x65, 0x22, 0xfc, 0xff,
            0xc2);
DEFINE_GUID(CLSID_PomrelAudioRenderer, 0xd63030b7, 0xc34c, 0x4251, 0xbe, 0xaa, 0x4a, 0xfe, 0xb3, 0x32, 0x4b,
            0xdb);

#ifdef __cplusplus
extern "C" {
#endif

// Loads libpomrel_filters.so from the folder of libpomrel_platform.so, once
// per process (it stays loaded). S_OK, or E_FAIL when it cannot be loaded; the
// registry entries then fail to probe and to create. Needed by nobody in the
// normal course (the entries load it themselves); a graph manager may call it
// up front.
HRESULT WINAPI PomrelLoadSystemFilters(void);

// Takes the Windows Media audio decoder out of the filter registry (FALSE) or
// puts it back (TRUE), as its registration with regsvr32 does on Windows.
// Registered when the layer loads. For tests.
void WINAPI PomrelSetWmaDecoderRegistered(BOOL bRegistered);
BOOL WINAPI PomrelIsWmaDecoderRegistered(void);

// Decoding threads of the video decoders opened from now on: 0 (the default)
// lets libavcodec pick, 1 decodes on the streaming thread alone. For
// benchmarks that compare with a one-thread decode loop.
void WINAPI PomrelSetVideoDecoderThreads(int cThreads);
int WINAPI PomrelVideoDecoderThreads(void);

// ShellExecuteW's one known request: verb "open" or NULL, a program named
// regsvr32 (with or without ".exe", bare or in the system directory), and
// parameters naming wmadmod.dll. TRUE when the request was that one and the
// decoder is now registered; FALSE for any other request (nothing happens).
BOOL WINAPI PomrelShellExecuteRegistration(LPCWSTR lpVerb, LPCWSTR lpFile, LPCWSTR lpParameters);

#ifdef __cplusplus
}
#endif
