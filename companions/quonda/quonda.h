// Interface of the media-description library quonda.dll.
//
// A description lists the programs of a media file and the streams of each
// program. The library owns every record: a host creates a description with
// QuondaCreateDescription, adds programs and streams, fills the public fields
// below in place, walks it with the walk functions, and hands it back to
// QuondaFreeDescription, which frees the description with all its programs
// and streams. A program or stream address stays valid until its description
// is freed.
//
// Exports by ordinal only (the C calling convention, 32-bit arguments on
// i686). Windows: quonda.def gives them NONAME; link the import library and
// call the prototypes below, or use GetProcAddress(MAKEINTRESOURCEA(n)).
// Linux: the export with ordinal n is the symbol win32_ordinal_n (ordinal.h);
// reach it with the layer's GetProcAddress by ordinal.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define QUONDA_LIBRARY_NAME "quonda.dll"

enum QuondaOrdinal {
    QUONDA_ORD_CREATE_DESCRIPTION = 101,
    QUONDA_ORD_ADD_PROGRAM = 102,
    QUONDA_ORD_ADD_STREAM = 103,
    QUONDA_ORD_FREE_DESCRIPTION = 106,
    QUONDA_ORD_GET_PROGRAM_COUNT = 107,
    QUONDA_ORD_GET_PROGRAM = 108,
    QUONDA_ORD_GET_STREAM_COUNT = 109,
    QUONDA_ORD_GET_STREAM = 110,
};

// Stream kinds.
enum QuondaStreamKind { QUONDA_KIND_VIDEO = 2, QUONDA_KIND_AUDIO = 3 };

// The public part of a description, 408 bytes. The library keeps its own
// bookkeeping behind it; a host never copies or allocates one itself.
typedef struct QuondaDescription {
    uint32_t dwFourCC;        // 0: codec FOURCC of the file's main stream, 0 if unknown
    uint8_t reserved04[396];  // 4: zero
    double dDuration;         // 400: the file's duration in seconds
} QuondaDescription;

// The public part of a program, 24 bytes.
typedef struct QuondaProgram {
    int32_t nNumber;        // 0: the program number given to QuondaAddProgram
    int32_t nFlags;         // 4: the flags given to QuondaAddProgram (1: the default program)
    uint8_t reserved08[8];  // 8: zero
    double dDuration;       // 16: the program's duration in seconds
} QuondaProgram;

// The public part of a stream, 616 bytes. The format fields hold the decoder
// format blocks of the plug-in that describes the file, byte for byte.
typedef struct QuondaStream {
    int32_t nKind;            // 0: QuondaStreamKind
    int32_t nCode;            // 4: the stream code given to QuondaAddStream
    uint32_t dwFourCC;        // 8: codec FOURCC, 0 if unknown
    int32_t nFlags;           // 12: the flags given to QuondaAddStream
    uint8_t reserved10[512];  // 16: zero
    uint8_t VideoFormat[48];  // 528: video format block; zero for other kinds
    uint8_t AudioFormat[32];  // 576: audio format block; zero for other kinds
    double dDuration;         // 608: the stream's duration in seconds
} QuondaStream;

#ifdef __cplusplus
#define QUONDA_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QUONDA_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
QUONDA_STATIC_ASSERT(sizeof(QuondaDescription) == 408, "QuondaDescription is 408 bytes");
QUONDA_STATIC_ASSERT(offsetof(QuondaDescription, dDuration) == 400, "QuondaDescription.dDuration");
QUONDA_STATIC_ASSERT(sizeof(QuondaProgram) == 24, "QuondaProgram is 24 bytes");
QUONDA_STATIC_ASSERT(offsetof(QuondaProgram, dDuration) == 16, "QuondaProgram.dDuration");
QUONDA_STATIC_ASSERT(sizeof(QuondaStream) == 616, "QuondaStream is 616 bytes");
QUONDA_STATIC_ASSERT(offsetof(QuondaStream, dwFourCC) == 8, "QuondaStream.dwFourCC");
QUONDA_STATIC_ASSERT(offsetof(QuondaStream, VideoFormat) == 528, "QuondaStream.VideoFormat");
QUONDA_STATIC_ASSERT(offsetof(QuondaStream, AudioFormat) == 576, "QuondaStream.AudioFormat");
QUONDA_STATIC_ASSERT(offsetof(QuondaStream, dDuration) == 608, "QuondaStream.dDuration");

#if defined(_WIN32)
#define QUONDA_CDECL __cdecl
#else
#define QUONDA_CDECL
#endif

// 101: a new, empty description, all public fields zero; NULL when out of memory.
typedef QuondaDescription*(QUONDA_CDECL* PFN_QuondaCreateDescription)(void);
// 102: a new program at the end of the description's list, with nNumber and
// nFlags as given; NULL for a NULL description or when out of memory.
typedef QuondaProgram*(QUONDA_CDECL* PFN_QuondaAddProgram)(QuondaDescription* pDescription, int32_t nNumber,
                                                           int32_t nFlags);
// 103: a new stream at the end of the program's list, all other fields zero;
// NULL for a NULL program or when out of memory.
typedef QuondaStream*(QUONDA_CDECL* PFN_QuondaAddStream)(QuondaProgram* pProgram, int32_t nKind,
                                                         int32_t nCode, int32_t nFlags);
// 106: frees the description, its programs and their streams. 0 when freed;
// -1 for NULL (nothing happens). Only descriptions made by ordinal 101.
typedef int32_t(QUONDA_CDECL* PFN_QuondaFreeDescription)(QuondaDescription* pDescription);
// 107: the number of programs; 0 for NULL.
typedef int32_t(QUONDA_CDECL* PFN_QuondaGetProgramCount)(const QuondaDescription* pDescription);
// 108: program nIndex (0-based, in the order added); NULL when out of range.
typedef QuondaProgram*(QUONDA_CDECL* PFN_QuondaGetProgram)(const QuondaDescription* pDescription,
                                                           int32_t nIndex);
// 109: the number of streams in the program; 0 for NULL.
typedef int32_t(QUONDA_CDECL* PFN_QuondaGetStreamCount)(const QuondaProgram* pProgram);
// 110: stream nIndex of the program (0-based, in the order added); NULL when out of range.
typedef QuondaStream*(QUONDA_CDECL* PFN_QuondaGetStream)(const QuondaProgram* pProgram, int32_t nIndex);

#if defined(_WIN32)
// Import-library prototypes (Windows only; the names are not exported, the
// import library binds them by ordinal).
#ifdef __cplusplus
extern "C" {
#endif
#ifdef QUONDA_BUILDING
#define QUONDA_API
#else
#define QUONDA_API __declspec(dllimport)
#endif
QUONDA_API QuondaDescription* QUONDA_CDECL QuondaCreateDescription(void);
QUONDA_API QuondaProgram* QUONDA_CDECL QuondaAddProgram(QuondaDescription* pDescription, int32_t nNumber,
                                                        int32_t nFlags);
QUONDA_API QuondaStream* QUONDA_CDECL QuondaAddStream(QuondaProgram* pProgram, int32_t nKind, int32_t nCode,
                                                      int32_t nFlags);
QUONDA_API int32_t QUONDA_CDECL QuondaFreeDescription(QuondaDescription* pDescription);
QUONDA_API int32_t QUONDA_CDECL QuondaGetProgramCount(const QuondaDescription* pDescription);
QUONDA_API QuondaProgram* QUONDA_CDECL QuondaGetProgram(const QuondaDescription* pDescription,
                                                        int32_t nIndex);
QUONDA_API int32_t QUONDA_CDECL QuondaGetStreamCount(const QuondaProgram* pProgram);
QUONDA_API QuondaStream* QUONDA_CDECL QuondaGetStream(const QuondaProgram* pProgram, int32_t nIndex);
#ifdef __cplusplus
}
#endif
#endif
