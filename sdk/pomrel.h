/* Pomrel host interface: the records that the module hands to a host, the
 * export ordinals and the calling conventions. Plain C, usable from C and C++.
 *
 * Layouts. On 32-bit Windows every record is the fixed little-endian layout
 * with 4-byte pointers that hosts rely on; each offset is checked below. On
 * LP64 Linux the same records keep every field's order and width; pointers
 * are 8 bytes at their natural alignment, which moves the later fields (the
 * LP64 offsets are checked below too).
 *
 * Lifetime. Records returned by the module belong to it: FileDecInfo lives as
 * long as the module is loaded; a CapturedFrame, and the planes or PCM bytes
 * it points to, live as long as the decoder's open file: Close and Open
 * release them (so does a SeekTime to the start of a stream that is only
 * played, which opens the file again), and GetFrame then gives a record at
 * another address. Its contents are valid until the next request to that
 * decoder. The info and format blocks live as long as the decoder. */
#ifndef POMREL_SDK_H
#define POMREL_SDK_H

#include <stddef.h>
#include <stdint.h>

/* ----------------------------------------------------------------------------
 * Calling conventions, defined once for the module and its hosts.
 * Exports use the C convention; decoder tables the platform's member calls.
 * ------------------------------------------------------------------------- */
#if defined(_WIN32)
#define POMREL_CDECL __cdecl
#define POMREL_EXPORT __declspec(dllexport)
#else
#define POMREL_CDECL
#define POMREL_EXPORT __attribute__((visibility("default")))
#endif

/* Decoder tables. A decoder object starts with the address of its table of
 * operations; position 0 is the one destructor slot, in the form that MSVC
 * gives a class with a virtual destructor: a scalar deleting destructor that
 * takes a flags word (bit 0 set: free the object) and returns the object's
 * address. The other positions follow in declaration order. On 32-bit Windows
 * every operation uses __thiscall (the object in ECX, arguments on the stack,
 * popped by the callee); elsewhere the platform's member-call convention (the
 * object as first argument). Exactly one slot is declared for the destructor
 * on every target, so positions are the same for C and C++ hosts. */
#if defined(_WIN32) && !defined(_WIN64) && defined(__GNUC__)
#define POMREL_THISCALL __attribute__((thiscall))
#elif defined(_WIN32) && !defined(_WIN64)
#define POMREL_THISCALL __thiscall
#else
#define POMREL_THISCALL
#endif
#define POMREL_DELETE_FLAG_FREE 1u

#ifdef __cplusplus
#define POMREL_EXTERN_C extern "C"
#else
#define POMREL_EXTERN_C extern
#endif

/* Exports. GetFileDecInfo is exported by name and at ordinal 1; the others by
 * ordinal only. On Linux the export with ordinal N is the ELF symbol
 * "win32_ordinal_N" (for example win32_ordinal_100). */
enum PomrelOrdinal {
    POMREL_ORD_GET_FILE_DEC_INFO = 1,
    POMREL_ORD_CREATE_VIDEO_DECODER = 100,
    POMREL_ORD_DESTROY_VIDEO_DECODER = 101,
    POMREL_ORD_CREATE_AUDIO_DECODER = 200,
    POMREL_ORD_DESTROY_AUDIO_DECODER = 201,
    POMREL_ORD_GET_MEDIA_DESCRIPTION = 300,
    POMREL_ORD_FREE_MEDIA_DESCRIPTION = 301
};
#define POMREL_ORDINAL_SYMBOL_PREFIX "win32_ordinal_"

#ifdef __cplusplus
#define POMREL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define POMREL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define POMREL_ABI_ILP32 1
#elif defined(__LP64__) || defined(_WIN64)
#define POMREL_ABI_LP64 1
#else
#error "unsupported target: the records are defined for i686 Windows and LP64"
#endif

/* ----------------------------------------------------------------------------
 * FileDecInfo: the plug-in's identification record, 68 bytes.
 * ------------------------------------------------------------------------- */
typedef struct FileDecInfo {
    char szId[4];    /* 0x00: "DSHW", not zero-terminated */
    char szName[64]; /* 0x04: "DirectShow File Decoder", zero-padded */
} FileDecInfo;

POMREL_STATIC_ASSERT(sizeof(FileDecInfo) == 68, "FileDecInfo is 68 bytes");
POMREL_STATIC_ASSERT(offsetof(FileDecInfo, szName) == 4, "FileDecInfo.szName");

typedef const FileDecInfo*(POMREL_CDECL* PFN_GetFileDecInfo)(void);

/* ----------------------------------------------------------------------------
 * CapturedFrame: one decoded sample, a YV12 picture (nKind 2) or PCM audio
 * (nKind 3); 0 before anything was captured. Fields a kind does not write keep
 * what they held. Times in 100 ns units.
 * ------------------------------------------------------------------------- */
enum PomrelFrameKind { POMREL_FRAME_NONE = 0, POMREL_FRAME_PICTURE = 2, POMREL_FRAME_AUDIO = 3 };

typedef struct CapturedFrame {
    int32_t nKind; /* 0x00: 2 picture, 3 audio, 0 nothing yet */
    union {
        int32_t nFixed1;     /* 0x04 picture: always 1 */
        int32_t nSampleRate; /* 0x04 audio: samples per second */
    };
    union {
        int32_t nFixed2;   /* 0x08 picture: always 2 */
        int32_t nChannels; /* 0x08 audio: channel count */
    };
    union {
        uint8_t* pY;             /* 0x0C picture: Y plane */
        uint32_t nBitsPerSample; /* 0x0C audio: bits per sample */
    };
    union {
        uint8_t* pU;    /* 0x10 picture: U (Cb) plane */
        uint8_t* pData; /* 0x10 audio: PCM bytes */
    };
    union {
        uint8_t* pV;          /* 0x14 picture: V (Cr) plane */
        uint32_t nDataLength; /* 0x14 audio: PCM bytes in this sample */
    };
    int32_t nBufferSize;   /* 0x18 audio: size of the block at pData */
    int32_t nWidth;        /* 0x1C picture: width in pixels */
    int32_t nHeight;       /* 0x20 picture: height in pixels, with the sign of the source's biHeight
                              (negative: a top-down source; the planes run top-down all the same) */
    int32_t nStrideY;      /* 0x24 picture: bytes per Y row (= nWidth) */
    int32_t nStrideU;      /* 0x28 picture: bytes per U row ((nWidth + 1) / 2) */
    int32_t nStrideV;      /* 0x2C picture: bytes per V row ((nWidth + 1) / 2) */
    uint8_t reserved30[8]; /* 0x30: never written */
    int64_t rtStart;       /* 0x38: start offset + the sample's start time */
    int64_t rtStartCopy;   /* 0x40: always equal to rtStart */
    int32_t nDuration;     /* 0x48: stop - start, low 32 bits */
    uint32_t reserved4C;   /* 0x4C: never written */
} CapturedFrame;

#if defined(POMREL_ABI_ILP32)
POMREL_STATIC_ASSERT(sizeof(CapturedFrame) == 80, "CapturedFrame is 80 bytes");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nSampleRate) == 0x04, "CapturedFrame.nSampleRate");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nChannels) == 0x08, "CapturedFrame.nChannels");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, pY) == 0x0C, "CapturedFrame.pY");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, pU) == 0x10, "CapturedFrame.pU");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, pV) == 0x14, "CapturedFrame.pV");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nBufferSize) == 0x18, "CapturedFrame.nBufferSize");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nWidth) == 0x1C, "CapturedFrame.nWidth");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nHeight) == 0x20, "CapturedFrame.nHeight");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nStrideY) == 0x24, "CapturedFrame.nStrideY");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nStrideU) == 0x28, "CapturedFrame.nStrideU");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nStrideV) == 0x2C, "CapturedFrame.nStrideV");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, rtStart) == 0x38, "CapturedFrame.rtStart");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, rtStartCopy) == 0x40, "CapturedFrame.rtStartCopy");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nDuration) == 0x48, "CapturedFrame.nDuration");
#else
/* LP64: 4 bytes of padding before pY, pointers 8 bytes wide. */
POMREL_STATIC_ASSERT(sizeof(CapturedFrame) == 96, "CapturedFrame is 96 bytes on LP64");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, pY) == 16, "CapturedFrame.pY");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, pU) == 24, "CapturedFrame.pU");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, pV) == 32, "CapturedFrame.pV");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nBufferSize) == 40, "CapturedFrame.nBufferSize");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nWidth) == 44, "CapturedFrame.nWidth");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nStrideV) == 60, "CapturedFrame.nStrideV");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, rtStart) == 72, "CapturedFrame.rtStart");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, rtStartCopy) == 80, "CapturedFrame.rtStartCopy");
POMREL_STATIC_ASSERT(offsetof(CapturedFrame, nDuration) == 88, "CapturedFrame.nDuration");
#endif

/* ----------------------------------------------------------------------------
 * Wide text as the decoders take it: UTF-16 code units.
 * ------------------------------------------------------------------------- */
#ifndef POMREL_WCHAR_DEFINED
#define POMREL_WCHAR_DEFINED 1
#if defined(_WIN32)
typedef wchar_t PomrelWChar;
#elif defined(__cplusplus)
typedef char16_t PomrelWChar;
#else
typedef uint16_t PomrelWChar;
#endif
#endif

/* ----------------------------------------------------------------------------
 * VideoMediaFormat: the video decoder's format block, 48 bytes. Same layout on
 * every target (no pointers).
 * ------------------------------------------------------------------------- */
#define POMREL_FOURCC_YV12 0x32315659u

typedef struct VideoMediaFormat {
    int32_t nWidth;        /* 0x00: biWidth of the connected format */
    int32_t nHeight;       /* 0x04: biHeight, with its sign (negative: top-down) */
    double dFrameRate;     /* 0x08: 10,000,000 / AvgTimePerFrame */
    double dDuration;      /* 0x10: seconds; -1.0 when the graph reports 0 */
    uint8_t reserved18[8]; /* 0x18: zero */
    uint32_t dwFourCC;     /* 0x20: POMREL_FOURCC_YV12 */
    int32_t nBitCount;     /* 0x24: 12 */
    uint32_t dwFlags;      /* 0x28: POMREL_MEDIA_FLAG_* bits (below) */
    uint32_t reserved2C;   /* 0x2C: zero */
} VideoMediaFormat;

POMREL_STATIC_ASSERT(sizeof(VideoMediaFormat) == 48, "VideoMediaFormat is 48 bytes");
POMREL_STATIC_ASSERT(offsetof(VideoMediaFormat, nHeight) == 4, "VideoMediaFormat.nHeight");
POMREL_STATIC_ASSERT(offsetof(VideoMediaFormat, dFrameRate) == 8, "VideoMediaFormat.dFrameRate");
POMREL_STATIC_ASSERT(offsetof(VideoMediaFormat, dDuration) == 16, "VideoMediaFormat.dDuration");
POMREL_STATIC_ASSERT(offsetof(VideoMediaFormat, dwFourCC) == 32, "VideoMediaFormat.dwFourCC");
POMREL_STATIC_ASSERT(offsetof(VideoMediaFormat, nBitCount) == 36, "VideoMediaFormat.nBitCount");
POMREL_STATIC_ASSERT(offsetof(VideoMediaFormat, dwFlags) == 40, "VideoMediaFormat.dwFlags");

/* ----------------------------------------------------------------------------
 * MediaStreamInfo: the stream info block of both decoders, 648 bytes, same
 * layout on every target. In a decoder object the path of the open file (261
 * UTF-16 units, zero-terminated) follows the block directly, at offset 648.
 * ------------------------------------------------------------------------- */
/* Video stream info values (nKind, nStreamCode); the audio ones are below. */
#define POMREL_STREAM_KIND_VIDEO 2
#define POMREL_STREAM_CODE_VIDEO 101
#define POMREL_PATH_UNITS 261 /* the decoders' path buffer, terminator included */

typedef struct MediaStreamInfo {
    int32_t nKind;                /* 0x000: 2 video, 3 audio */
    int32_t nStreamCode;          /* 0x004: 101 video, 100 audio */
    uint32_t dwCodecFourCC;       /* 0x008: codec tag ("WMA " for Windows Media audio), else 0 */
    uint8_t reserved0C[516];      /* 0x00C: zero */
    VideoMediaFormat VideoFormat; /* 0x210: the video decoder's format block; zero in audio */
    uint8_t AudioFormat[32];      /* 0x240: the audio decoder's AudioMediaFormat; zero in video */
    double dDuration;             /* 0x260: seconds */
    uint8_t reserved268[32];      /* 0x268: zero */
} MediaStreamInfo;

POMREL_STATIC_ASSERT(sizeof(MediaStreamInfo) == 648, "MediaStreamInfo is 648 bytes");
POMREL_STATIC_ASSERT(offsetof(MediaStreamInfo, nStreamCode) == 4, "MediaStreamInfo.nStreamCode");
POMREL_STATIC_ASSERT(offsetof(MediaStreamInfo, dwCodecFourCC) == 8, "MediaStreamInfo.dwCodecFourCC");
POMREL_STATIC_ASSERT(offsetof(MediaStreamInfo, VideoFormat) == 528, "MediaStreamInfo.VideoFormat");
POMREL_STATIC_ASSERT(offsetof(MediaStreamInfo, AudioFormat) == 576, "MediaStreamInfo.AudioFormat");
POMREL_STATIC_ASSERT(offsetof(MediaStreamInfo, dDuration) == 608, "MediaStreamInfo.dDuration");

/* ----------------------------------------------------------------------------
 * VideoDecoder: the video decoder's table (see "Decoder tables" above). The
 * host calls positions 0 to 8; 9 to 11 exist in the table too and the module
 * calls them itself. GetCurrentTime: windows.h defines a function-like macro
 * of that name, so call it as (obj->GetCurrentTime)() or through the table.
 * ------------------------------------------------------------------------- */
#define POMREL_VIDEO_PARAM_FIELD_MODE 1000 /* SetParam code: field processing mode */

struct VideoDecoder;
typedef struct VideoDecoderTable {
    void*(POMREL_THISCALL* ScalarDeletingDestructor)(struct VideoDecoder* self, uint32_t nFlags); /* 0 */
    void(POMREL_THISCALL* Close)(struct VideoDecoder* self);                                      /* 1 */
    int32_t(POMREL_THISCALL* Open)(struct VideoDecoder* self, const PomrelWChar* pszPath, int32_t nUnused1,
                                   int32_t nUnused2); /* 2: 1 opened, 0 failed */
    int32_t(POMREL_THISCALL* SetParam)(struct VideoDecoder* self, int32_t nCode, int32_t nValue,
                                       int32_t nUnused);                        /* 3: always 0 */
    MediaStreamInfo*(POMREL_THISCALL* GetVideoInfo)(struct VideoDecoder* self); /* 4 */
    double(POMREL_THISCALL* SeekTime)(struct VideoDecoder* self, double dTime, int32_t nUnused);     /* 5 */
    double(POMREL_THISCALL* GetCurrentTime)(struct VideoDecoder* self);                              /* 6 */
    CapturedFrame*(POMREL_THISCALL* GetFrame)(struct VideoDecoder* self);                            /* 7 */
    int32_t(POMREL_THISCALL* SkipFrames)(struct VideoDecoder* self, int32_t nCount);                 /* 8 */
    VideoMediaFormat*(POMREL_THISCALL* GetMediaFormat)(struct VideoDecoder* self);                   /* 9 */
    int32_t(POMREL_THISCALL* SeekFrame)(struct VideoDecoder* self, int32_t nFrame, int32_t nUnused); /* 10 */
    int32_t(POMREL_THISCALL* GetCurrentFrame)(struct VideoDecoder* self);                            /* 11 */
} VideoDecoderTable;
POMREL_STATIC_ASSERT(offsetof(VideoDecoderTable, Close) == 1 * sizeof(void*), "VideoDecoder position 1");
POMREL_STATIC_ASSERT(offsetof(VideoDecoderTable, Open) == 2 * sizeof(void*), "VideoDecoder position 2");
POMREL_STATIC_ASSERT(offsetof(VideoDecoderTable, SetParam) == 3 * sizeof(void*), "VideoDecoder position 3");
POMREL_STATIC_ASSERT(offsetof(VideoDecoderTable, GetVideoInfo) == 4 * sizeof(void*),
                     "VideoDecoder position 4");
POMREL_STATIC_ASSERT(offsetof(VideoDecoderTable, SeekTime) == 5 * sizeof(void*), "VideoDecoder position 5");
POMREL_STATIC_ASSERT(offsetof(VideoDecoderTable, GetCurrentTime) == 6 * sizeof(void*),
                     "VideoDecoder position 6");
POMREL_STATIC_ASSERT(offsetof(VideoDecoderTable, GetFrame) == 7 * sizeof(void*), "VideoDecoder position 7");
POMREL_STATIC_ASSERT(offsetof(VideoDecoderTable, SkipFrames) == 8 * sizeof(void*), "VideoDecoder position 8");
POMREL_STATIC_ASSERT(offsetof(VideoDecoderTable, GetMediaFormat) == 9 * sizeof(void*),
                     "VideoDecoder position 9");
POMREL_STATIC_ASSERT(offsetof(VideoDecoderTable, SeekFrame) == 10 * sizeof(void*),
                     "VideoDecoder position 10");
POMREL_STATIC_ASSERT(offsetof(VideoDecoderTable, GetCurrentFrame) == 11 * sizeof(void*),
                     "VideoDecoder position 11");

#ifdef __cplusplus
/* The C++ view of the same table: one destructor slot, then the operations
 * in table order. Objects are destroyed through slot 0, never by delete. */
struct VideoDecoder {
  public:
    virtual void* POMREL_THISCALL ScalarDeletingDestructor(unsigned int nFlags) = 0;
    virtual void POMREL_THISCALL Close() = 0;
    virtual int32_t POMREL_THISCALL Open(const PomrelWChar* pszPath, int32_t nUnused1, int32_t nUnused2) = 0;
    virtual int32_t POMREL_THISCALL SetParam(int32_t nCode, int32_t nValue, int32_t nUnused) = 0;
    virtual MediaStreamInfo* POMREL_THISCALL GetVideoInfo() = 0;
    virtual double POMREL_THISCALL SeekTime(double dTime, int32_t nUnused) = 0;
    virtual double POMREL_THISCALL(GetCurrentTime)() = 0;
    virtual CapturedFrame* POMREL_THISCALL GetFrame() = 0;
    virtual int32_t POMREL_THISCALL SkipFrames(int32_t nCount) = 0;

  protected:
    VideoDecoder() = default;
    ~VideoDecoder() = default; /* not virtual: slot 0 is the only destructor slot */
};
#else
typedef struct VideoDecoder {
    const VideoDecoderTable* lpVtbl;
} VideoDecoder;
#endif

/* Bits of the format blocks' dwFlags word (audio and video alike). */
#define POMREL_MEDIA_FLAG_PLAY_ONLY 1u   /* no absolute positioning: only played or stepped on */
#define POMREL_MEDIA_FLAG_NO_DURATION 2u /* the graph reported no duration */

/* ----------------------------------------------------------------------------
 * AudioMediaFormat: the audio decoder's format block, 32 bytes on every target
 * (no pointers). Read by the host through GetMediaFormat and copied into the
 * stream info block at the end of Open.
 * ------------------------------------------------------------------------- */
typedef struct AudioMediaFormat {
    uint32_t nSampleRate;    /* 0x00: nSamplesPerSec of the connected WAVEFORMATEX */
    uint32_t nChannels;      /* 0x04: nChannels, zero-extended */
    uint32_t nBitsPerSample; /* 0x08: wBitsPerSample, zero-extended */
    int32_t nAvgBytesPerSec; /* 0x0C: nAvgBytesPerSec */
    double dDuration;        /* 0x10: whole seconds; 359999.0 when no duration was reported */
    uint32_t dwFlags;        /* 0x18: POMREL_MEDIA_FLAG_* bits */
    uint32_t reserved1C;     /* 0x1C: zero */
} AudioMediaFormat;

POMREL_STATIC_ASSERT(sizeof(AudioMediaFormat) == 32, "AudioMediaFormat is 32 bytes");
POMREL_STATIC_ASSERT(offsetof(AudioMediaFormat, nChannels) == 0x04, "AudioMediaFormat.nChannels");
POMREL_STATIC_ASSERT(offsetof(AudioMediaFormat, nBitsPerSample) == 0x08, "AudioMediaFormat.nBitsPerSample");
POMREL_STATIC_ASSERT(offsetof(AudioMediaFormat, nAvgBytesPerSec) == 0x0C, "AudioMediaFormat.nAvgBytesPerSec");
POMREL_STATIC_ASSERT(offsetof(AudioMediaFormat, dDuration) == 0x10, "AudioMediaFormat.dDuration");
POMREL_STATIC_ASSERT(offsetof(AudioMediaFormat, dwFlags) == 0x18, "AudioMediaFormat.dwFlags");

/* Audio stream info values (MediaStreamInfo.nKind, nStreamCode, dwCodecFourCC). */
#define POMREL_STREAM_KIND_AUDIO 3
#define POMREL_STREAM_CODE_AUDIO 100
#define POMREL_FOURCC_WMA 0x20414D57u /* "WMA " in memory order */

/* ----------------------------------------------------------------------------
 * AudioDecoder: the table of an audio decoder object (ordinals 200 and 201).
 *   0 ScalarDeletingDestructor(nFlags)  destroys the object (bit 0: frees it)
 *   1 Close()                           releases the graph; blocks stay
 *   2 Open(path, a, b)                  1 opened, 0 failed; a and b ignored
 *   3 SeekTime(dTime)                   seconds reached
 *   4 GetFrame()                        next sample's record, NULL at the end
 *   5 GetCurrentTime()                  position in seconds
 *   6 GetAudioInfo()                    the stream info block
 *   7 GetMediaFormat()                  the AudioMediaFormat block (not a host
 *                                       operation; the probe reads the info block)
 * The blocks' addresses live as long as the decoder; the record's as long
 * as the open file (see "Lifetime" at the top).
 * ------------------------------------------------------------------------- */
struct AudioDecoder;
typedef struct AudioDecoderVtbl {
    void*(POMREL_THISCALL* ScalarDeletingDestructor)(struct AudioDecoder* self, uint32_t nFlags); /* 0 */
    void(POMREL_THISCALL* Close)(struct AudioDecoder* self);                                      /* 1 */
    int32_t(POMREL_THISCALL* Open)(struct AudioDecoder* self, const PomrelWChar* pszPath, int32_t nUnused1,
                                   int32_t nUnused2);                              /* 2: 1 opened, 0 failed */
    double(POMREL_THISCALL* SeekTime)(struct AudioDecoder* self, double dTime);    /* 3 */
    CapturedFrame*(POMREL_THISCALL* GetFrame)(struct AudioDecoder* self);          /* 4 */
    double(POMREL_THISCALL* GetCurrentTime)(struct AudioDecoder* self);            /* 5 */
    MediaStreamInfo*(POMREL_THISCALL* GetAudioInfo)(struct AudioDecoder* self);    /* 6 */
    AudioMediaFormat*(POMREL_THISCALL* GetMediaFormat)(struct AudioDecoder* self); /* 7 */
} AudioDecoderVtbl;

POMREL_STATIC_ASSERT(offsetof(AudioDecoderVtbl, Close) == 1 * sizeof(void*), "AudioDecoder position 1");
POMREL_STATIC_ASSERT(offsetof(AudioDecoderVtbl, Open) == 2 * sizeof(void*), "AudioDecoder position 2");
POMREL_STATIC_ASSERT(offsetof(AudioDecoderVtbl, SeekTime) == 3 * sizeof(void*), "AudioDecoder position 3");
POMREL_STATIC_ASSERT(offsetof(AudioDecoderVtbl, GetFrame) == 4 * sizeof(void*), "AudioDecoder position 4");
POMREL_STATIC_ASSERT(offsetof(AudioDecoderVtbl, GetCurrentTime) == 5 * sizeof(void*),
                     "AudioDecoder position 5");
POMREL_STATIC_ASSERT(offsetof(AudioDecoderVtbl, GetAudioInfo) == 6 * sizeof(void*),
                     "AudioDecoder position 6");
POMREL_STATIC_ASSERT(offsetof(AudioDecoderVtbl, GetMediaFormat) == 7 * sizeof(void*),
                     "AudioDecoder position 7");

/* ----------------------------------------------------------------------------
 * Sound from an exact position.
 *
 * Stamps. An audio record's rtStart is the position of its first sample in
 * the file, exact to the sample: sample n of the stream (counted from the
 * first sample of its decode, once the encoder delay and priming are removed)
 * is stamped n x 10,000,000 / nSampleRate, rounded to the nearest 100 ns, so
 * that PomrelSampleAt gives n back (where a film's sound starts after its
 * pictures, sample 0 is stamped with that start instead). This holds from
 * the start, after any seek and up to the end. Records follow on to the
 * sample: the next record starts nDataLength / (nChannels x nBitsPerSample /
 * 8) samples after this one, unless the stream itself has a gap. After the
 * last record GetCurrentTime reads the end of the stream.
 *
 * Seeking. SeekTime(t) passes over the records that start 0.2 s or more
 * before t and takes the first one after them for itself; GetFrame then gives
 * the record after that one. The sound after SeekTime(t) therefore starts one
 * record (about 0.1 s) or more after t. To get the sound from S seconds on:
 *   1. The sample asked for is n0 = round(S x nSampleRate).
 *   2. If S is at least POMREL_SOUND_LEAD seconds, SeekTime(S -
 *      POMREL_SOUND_LEAD). Otherwise read from the start: right after Open,
 *      GetFrame gives the stream from its first sample (Open again to go back
 *      there, since SeekTime(0) takes the first record too).
 *   3. For each record from GetFrame, n = PomrelSampleAt(rtStart, nSampleRate)
 *      and c = its sample count. If the first record after the seek has
 *      n > n0, the lead was too short for this stream: seek again twice as
 *      far before S, or read from the start. Drop the records with
 *      n + c <= n0. Of the record that holds n0, drop its first n0 - n
 *      samples. The records after it are kept whole.
 * The sound is then the stream's decode from sample n0 on: byte for byte
 * where the codec is lossless, and for lossy codecs the decode of a play from
 * the start, since the module decodes from before the position and drops
 * what comes before it (but for codecs that draw on a random generator, such
 * as AAC's noise substitution and AC-3's dither, whose noise differs).
 * tests/decoders/SoundFromPosition.c does exactly this in C; the pomrel host's
 * audio --start does it too.
 * ------------------------------------------------------------------------- */
#define POMREL_SOUND_LEAD 0.5 /* seconds to seek before the position asked for */

#if defined(_MSC_VER) && !defined(__cplusplus)
#define POMREL_INLINE static __inline /* MSVC's C before C99 */
#else
#define POMREL_INLINE static inline
#endif

/* The sample whose position is rtStart (100 ns units) at nSampleRate. */
POMREL_INLINE int64_t PomrelSampleAt(int64_t rtStart, int32_t nSampleRate) {
    const int64_t nTwice = 2 * rtStart * nSampleRate + 10000000;
    return nTwice / 20000000 - (nTwice % 20000000 < 0 ? 1 : 0); /* rounded down, also below 0 */
}

#ifdef __cplusplus
/* The C++ view of the same table: one destructor slot, then the operations
 * in table order (GetMediaFormat, position 7, is the implementation's own).
 * Objects are destroyed through slot 0, never by delete. */
struct AudioDecoder {
  public:
    virtual void* POMREL_THISCALL ScalarDeletingDestructor(unsigned int nFlags) = 0;
    virtual void POMREL_THISCALL Close() = 0;
    virtual int32_t POMREL_THISCALL Open(const PomrelWChar* pszPath, int32_t nUnused1, int32_t nUnused2) = 0;
    virtual double POMREL_THISCALL SeekTime(double dTime) = 0;
    virtual CapturedFrame* POMREL_THISCALL GetFrame() = 0;
    virtual double POMREL_THISCALL(GetCurrentTime)() = 0;
    virtual MediaStreamInfo* POMREL_THISCALL GetAudioInfo() = 0;

  protected:
    AudioDecoder() = default;
    ~AudioDecoder() = default; /* not virtual: slot 0 is the only destructor slot */
};
#else
typedef struct AudioDecoder {
    const AudioDecoderVtbl* lpVtbl;
} AudioDecoder;
#endif

#endif /* POMREL_SDK_H */
