/* pomrel_chost: a host written in plain C, as a host built with another
 * compiler sees the module. It loads pomrel.dll, finds every export by
 * ordinal, and calls the decoders through the raw tables by position (the
 * positions are counted here, not taken from the sdk header's structs), with
 * __thiscall from C. The sdk header is used for the records only, which also
 * proves that it compiles as C.
 *
 *   pomrel_chost module NONMEDIA DIRECTORY PROBE_REFUSED...
 *   pomrel_chost video FILE REF.yuv WIDTH HEIGHT FRAMES FPS CHROMA_TOL [LOST]
 *   pomrel_chost audio FILE REF.pcm RATE CHANNELS SECONDS exact|TOL_DB
 *   pomrel_chost probe FILE KINDS SECONDS
 *   pomrel_chost drift FILE REF.yuv WIDTH HEIGHT FRAMES FPS STEPS IDLE_MS [LOST]
 *   pomrel_chost exact FILE REF.yuv WIDTH HEIGHT FPS KEY_INTERVAL
 *
 * LOST: how many pictures a run of steps from a start may skip (default 0);
 * Wine's MPEG-4 decoding loses one after streaming starts or restarts.
 *   pomrel_chost cycle FILE video|audio COUNT
 *
 * Output: "ok: ...", "FAIL: ...", "info: ..." lines. Exit code 0 when every
 * check passed, 1 when one failed, 3 when the platform could not open the
 * file at all (the caller decides whether that is a failure), 2 bad usage. */
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pomrel.h"

#define THISCALL __attribute__((thiscall))

/* Raw table positions, from the interface lists. */
enum {
    VD_DTOR = 0,
    VD_CLOSE = 1,
    VD_OPEN = 2,
    VD_SETPARAM = 3,
    VD_GETINFO = 4,
    VD_SEEKTIME = 5,
    VD_GETTIME = 6,
    VD_GETFRAME = 7,
    VD_SKIP = 8,
    VD_GETFORMAT = 9,
    VD_SEEKFRAME = 10,
    VD_GETCURFRAME = 11
};
enum {
    AD_DTOR = 0,
    AD_CLOSE = 1,
    AD_OPEN = 2,
    AD_SEEKTIME = 3,
    AD_GETFRAME = 4,
    AD_GETTIME = 5,
    AD_GETINFO = 6,
    AD_GETFORMAT = 7
};

typedef void*(THISCALL* PFN_Dtor)(void*, uint32_t);
typedef void*(THISCALL* PFN_Ptr)(void*);
typedef int32_t(THISCALL* PFN_Int)(void*);
typedef int32_t(THISCALL* PFN_IntInt)(void*, int32_t);
typedef int32_t(THISCALL* PFN_IntIntInt)(void*, int32_t, int32_t);
typedef int32_t(THISCALL* PFN_Open)(void*, const wchar_t*, int32_t, int32_t);
typedef int32_t(THISCALL* PFN_SetParam)(void*, int32_t, int32_t, int32_t);
typedef double(THISCALL* PFN_Dbl)(void*);
typedef double(THISCALL* PFN_DblDbl)(void*, double);
typedef double(THISCALL* PFN_DblDblInt)(void*, double, int32_t);

typedef void*(__cdecl* PFN_Create)(const wchar_t*, int32_t, int32_t, int32_t);
typedef void(__cdecl* PFN_Destroy)(void*);
typedef void*(__cdecl* PFN_Describe)(const wchar_t*, int32_t);
typedef int32_t(__cdecl* PFN_FreeDesc)(void*);

#define SLOT(obj, n) ((*(void* const* const*)(obj))[n])

static int g_nFailed;
static HMODULE g_hModule;
static PFN_GetFileDecInfo g_pfnInfo;
static PFN_Create g_pfnCreateVideo, g_pfnCreateAudio;
static PFN_Destroy g_pfnDestroyVideo, g_pfnDestroyAudio;
static PFN_Describe g_pfnDescribe;
static PFN_FreeDesc g_pfnFreeDesc;

static void Check(int bOk, const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    fputs(bOk ? "ok: " : "FAIL: ", stdout);
    vprintf(pszFormat, args);
    fputc('\n', stdout);
    va_end(args);
    fflush(stdout);
    if (!bOk) ++g_nFailed;
}

static void* Ordinal(int n) { return (void*)GetProcAddress(g_hModule, MAKEINTRESOURCEA(n)); }

/* The module beside this program, with its companions found beside it. */
static int LoadPlugin(void) {
    wchar_t szPath[MAX_PATH + 16];
    DWORD n = GetModuleFileNameW(NULL, szPath, MAX_PATH);
    while (n > 0 && szPath[n - 1] != L'\\' && szPath[n - 1] != L'/') --n;
    wcscpy(szPath + n, L"pomrel.dll");
    g_hModule = LoadLibraryExW(szPath, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (g_hModule == NULL) {
        Check(0, "LoadLibrary pomrel.dll (error %lu)", (unsigned long)GetLastError());
        return 0;
    }
    g_pfnInfo = (PFN_GetFileDecInfo)Ordinal(1);
    g_pfnCreateVideo = (PFN_Create)Ordinal(100);
    g_pfnDestroyVideo = (PFN_Destroy)Ordinal(101);
    g_pfnCreateAudio = (PFN_Create)Ordinal(200);
    g_pfnDestroyAudio = (PFN_Destroy)Ordinal(201);
    g_pfnDescribe = (PFN_Describe)Ordinal(300);
    g_pfnFreeDesc = (PFN_FreeDesc)Ordinal(301);
    if (!g_pfnInfo || !g_pfnCreateVideo || !g_pfnDestroyVideo || !g_pfnCreateAudio || !g_pfnDestroyAudio ||
        !g_pfnDescribe || !g_pfnFreeDesc) {
        Check(0, "every export found by ordinal (1 100 101 200 201 300 301)");
        return 0;
    }
    return 1;
}

static unsigned char* ReadWholeFile(const wchar_t* pszPath, long* pnSize) {
    FILE* f = _wfopen(pszPath, L"rb");
    unsigned char* p;
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    *pnSize = ftell(f);
    fseek(f, 0, SEEK_SET);
    p = (unsigned char*)malloc(*pnSize > 0 ? (size_t)*pnSize : 1);
    if (p != NULL && fread(p, 1, (size_t)*pnSize, f) != (size_t)*pnSize) {
        free(p);
        p = NULL;
    }
    fclose(f);
    return p;
}

/* ------------------------------------------------------------------------
 * module: the export table, the info record, the factory's bad inputs.
 * ---------------------------------------------------------------------- */
static int RunModule(int argc, wchar_t** argv) {
    const FileDecInfo* pInfo;
    void* pfnByName;
    static const char kName[64] = "DirectShow File Decoder";
    int i;
    if (argc < 4) return 2;
    pfnByName = (void*)GetProcAddress(g_hModule, "GetFileDecInfo");
    Check(pfnByName == Ordinal(1), "GetFileDecInfo by name is ordinal 1");
    Check(Ordinal(101) == Ordinal(201), "ordinals 101 and 201 are one entry");
    Check(Ordinal(2) == NULL && Ordinal(102) == NULL && Ordinal(302) == NULL, "no other ordinals");
    pInfo = g_pfnInfo();
    Check(pInfo != NULL && pInfo == g_pfnInfo(), "GetFileDecInfo returns one address");
    Check(pInfo != NULL && memcmp(pInfo->szId, "DSHW", 4) == 0 && memcmp(pInfo->szName, kName, 64) == 0,
          "FileDecInfo: \"DSHW\", \"DirectShow File Decoder\", zero-padded to 68 bytes");

    {
        const wchar_t* apszBad[3];
        const char* apszWhat[3] = {"NULL path", "file that does not render", "directory"};
        apszBad[0] = NULL;
        apszBad[1] = argv[2];
        apszBad[2] = argv[3];
        for (i = 0; i < 3; ++i) {
            void* pVideo = g_pfnCreateVideo(apszBad[i], 0, 0, 0);
            void* pAudio = g_pfnCreateAudio(apszBad[i], 0, 0, 0);
            Check(pVideo == NULL && pAudio == NULL, "create video/audio on a %s gives NULL", apszWhat[i]);
            g_pfnDestroyVideo(pVideo);
            g_pfnDestroyAudio(pAudio);
        }
    }
    g_pfnDestroyVideo(NULL);
    g_pfnDestroyAudio(NULL);
    Check(1, "destroy entries with NULL return");
    Check(g_pfnDescribe(NULL, 0) == NULL, "probe of a NULL path gives NULL");
    Check(g_pfnDescribe(argv[2], 0) == NULL, "probe of a file that does not render gives NULL");
    for (i = 4; i < argc; ++i) Check(g_pfnDescribe(argv[i], 0) == NULL, "probe refuses %ls", argv[i]);
    return 0;
}

/* ------------------------------------------------------------------------
 * Pictures against ffmpeg's yuv420p decode.
 * ---------------------------------------------------------------------- */
typedef struct Reference {
    unsigned char* pData;
    long nFrames;
    int nWidth, nHeight;
    long nFrameSize;
} Reference;

static int LoadReference(Reference* pRef, const wchar_t* pszPath, int nWidth, int nHeight) {
    long nSize = 0;
    pRef->nWidth = nWidth;
    pRef->nHeight = nHeight;
    pRef->nFrameSize = (long)nWidth * nHeight + 2L * ((nWidth + 1) / 2) * ((nHeight + 1) / 2);
    pRef->pData = ReadWholeFile(pszPath, &nSize);
    pRef->nFrames = pRef->pData ? nSize / pRef->nFrameSize : 0;
    if (pRef->nFrames == 0) Check(0, "reference %ls readable", pszPath);
    return pRef->nFrames > 0;
}

/* The reference picture whose luma equals the frame's exactly, else -1;
 * *pnNearest gets the closest one and *pnDiffer its differing luma bytes. */
static int Identify(const Reference* pRef, const CapturedFrame* pFrame, int* pnNearest, long* pnDiffer) {
    long nBest = -1, nBestDiff = 0x7FFFFFFF, k, i;
    const long nLuma = (long)pRef->nWidth * pRef->nHeight;
    for (k = 0; k < pRef->nFrames; ++k) {
        const unsigned char* pY = pRef->pData + k * pRef->nFrameSize;
        long nDiff = 0;
        for (i = 0; i < nLuma && nDiff < nBestDiff; ++i) nDiff += pY[i] != pFrame->pY[i];
        if (nDiff < nBestDiff) {
            nBestDiff = nDiff;
            nBest = k;
        }
    }
    if (pnNearest) *pnNearest = (int)nBest;
    if (pnDiffer) *pnDiffer = nBestDiff;
    return nBestDiff == 0 ? (int)nBest : -1;
}

/* Largest difference of the U and V planes against reference picture k. */
static int ChromaDiff(const Reference* pRef, const CapturedFrame* pFrame, int k) {
    const int cw = (pRef->nWidth + 1) / 2, ch = (pRef->nHeight + 1) / 2;
    const unsigned char* pRefU =
        pRef->pData + (long)k * pRef->nFrameSize + (long)pRef->nWidth * pRef->nHeight;
    const unsigned char* pRefV = pRefU + (long)cw * ch;
    int nMax = 0, i;
    for (i = 0; i < cw * ch; ++i) {
        int du = abs((int)pFrame->pU[i] - pRefU[i]), dv = abs((int)pFrame->pV[i] - pRefV[i]);
        if (du > nMax) nMax = du;
        if (dv > nMax) nMax = dv;
    }
    return nMax;
}

static int g_nChromaMax;

/* Checks the picture's record and returns the reference index it shows. */
static int Shown(const Reference* pRef, void* pDecoder, const char* pszWhen) {
    CapturedFrame* pFrame = (CapturedFrame*)((PFN_Ptr)SLOT(pDecoder, VD_GETFRAME))(pDecoder);
    int nNearest = -1, nShown;
    long nDiffer = 0;
    const int cw = (pRef->nWidth + 1) / 2;
    if (pFrame == NULL || pFrame->nKind != POMREL_FRAME_PICTURE) {
        Check(0, "%s: a picture record", pszWhen);
        return -2;
    }
    if (pFrame->nWidth != pRef->nWidth || pFrame->nHeight != pRef->nHeight || pFrame->nFixed1 != 1 ||
        pFrame->nFixed2 != 2 || pFrame->nStrideY != pRef->nWidth || pFrame->nStrideU != cw ||
        pFrame->nStrideV != cw || pFrame->pV != pFrame->pY + pRef->nWidth * pRef->nHeight ||
        pFrame->pU != pFrame->pV + cw * ((pRef->nHeight + 1) / 2) || pFrame->rtStart != pFrame->rtStartCopy) {
        Check(0, "%s: record fields (%dx%d strides %d/%d/%d)", pszWhen, pFrame->nWidth, pFrame->nHeight,
              pFrame->nStrideY, pFrame->nStrideU, pFrame->nStrideV);
        return -2;
    }
    nShown = Identify(pRef, pFrame, &nNearest, &nDiffer);
    if (nShown < 0) {
        printf("info: %s: luma matches no reference picture exactly (nearest %d, %ld bytes differ)\n",
               pszWhen, nNearest, nDiffer);
        return -1;
    }
    {
        int nChroma = ChromaDiff(pRef, pFrame, nShown);
        if (nChroma > g_nChromaMax) g_nChromaMax = nChroma;
    }
    return nShown;
}

/* Steps SkipFrames(1) up to nSteps times from picture nFrom: each picture
 * must be the next one, or the one after it while fewer than nMaxLost have
 * been lost. Returns the steps taken in order; *pnShown is the last shown. */
static int StepInOrder(const Reference* pRef, void* p, int nFrom, int nSteps, int nMaxLost, int* pnLost,
                       int* pnShown) {
    int k, nPrev = nFrom;
    *pnShown = nFrom;
    for (k = 0; k < nSteps; ++k) {
        if (((PFN_IntInt)SLOT(p, VD_SKIP))(p, 1) != 1) break;
        *pnShown = Shown(pRef, p, "step");
        if (*pnShown == nPrev + 2 && *pnLost < nMaxLost) {
            ++*pnLost;
            printf("info: picture %d lost while stepping\n", nPrev + 1);
        } else if (*pnShown != nPrev + 1) {
            break;
        }
        nPrev = *pnShown;
    }
    return k;
}

static void* OpenVideo(const wchar_t* pszPath) {
    /* The fourth value is documented as ignored: pass something odd. */
    return g_pfnCreateVideo(pszPath, 0, 0, 0x5A5A5A5A);
}

static int RunVideo(int argc, wchar_t** argv) {
    Reference ref;
    void* p;
    MediaStreamInfo* pInfo;
    VideoMediaFormat* pFormat;
    int nWidth, nHeight, nFrames, nChromaTol, nMaxLost, nLost, k, nShown, nCur;
    double dFps, dT;
    if (argc < 9) return 2;
    nMaxLost = argc > 9 ? _wtoi(argv[9]) : 0;
    nWidth = _wtoi(argv[4]);
    nHeight = _wtoi(argv[5]);
    nFrames = _wtoi(argv[6]);
    dFps = _wtof(argv[7]);
    nChromaTol = _wtoi(argv[8]);
    if (!LoadReference(&ref, argv[3], nWidth, nHeight)) return 1;
    p = OpenVideo(argv[2]);
    if (p == NULL) {
        printf("unrenderable: the video decoder did not open %ls\n", argv[2]);
        return 3;
    }
    pInfo = (MediaStreamInfo*)((PFN_Ptr)SLOT(p, VD_GETINFO))(p);
    pFormat = (VideoMediaFormat*)((PFN_Ptr)SLOT(p, VD_GETFORMAT))(p);
    printf("info: format %dx%d %.5f fps, %.3f s, flags %u; info block duration %.3f\n", pFormat->nWidth,
           pFormat->nHeight, pFormat->dFrameRate, pFormat->dDuration, pFormat->dwFlags, pInfo->dDuration);
    Check(pInfo->nKind == 2 && pInfo->nStreamCode == 101, "info block kind 2, code 101");
    Check(memcmp(&pInfo->VideoFormat, pFormat, sizeof(*pFormat)) == 0, "info block holds the format block");
    Check(pFormat->nWidth == nWidth && pFormat->nHeight == nHeight, "format %dx%d", nWidth, nHeight);
    Check(pFormat->dwFourCC == POMREL_FOURCC_YV12 && pFormat->nBitCount == 12, "format YV12, 12 bits");
    Check(fabs(pFormat->dFrameRate - dFps) < 0.01, "frame rate %.2f", dFps);
    Check(fabs(pFormat->dDuration - nFrames / dFps) <= 1.5 / dFps, "duration %.3f s within a frame",
          nFrames / dFps);
    Check((pFormat->dwFlags & POMREL_MEDIA_FLAG_PLAY_ONLY) == 0, "seekable");
    Check(((PFN_SetParam)SLOT(p, VD_SETPARAM))(p, 1234, 5, 6) == 0, "SetParam answers 0");

    nShown = Shown(&ref, p, "after Open");
    if (nShown >= 0) printf("decoded: a picture equal in luma to ffmpeg's\n");
    Check(nShown == 0, "the first picture after Open is picture 0 (shown %d)", nShown);
    Check(((PFN_Ptr)SLOT(p, VD_GETFRAME))(p) == ((PFN_Ptr)SLOT(p, VD_GETFRAME))(p),
          "GetFrame twice: one record");
    /* Open primes the graph (Run, one picture, Stop, Run) and takes the
     * first picture of the run: the steps then show picture 1, 2, ... with
     * no repeat of picture 0. */
    nLost = 0;
    k = StepInOrder(&ref, p, 0, 9, nMaxLost, &nLost, &nShown);
    Check(k == 9,
          "SkipFrames(1) nine times after Open shows the next pictures in order, picture 0 not again (%d "
          "steps, shown %d, %d lost)",
          k, nShown, nLost);
    k = ((PFN_IntInt)SLOT(p, VD_SKIP))(p, 5);
    nShown = Shown(&ref, p, "SkipFrames(5)");
    Check(k == 5 && nShown == 14 + nLost, "SkipFrames(5) steps to picture %d (returned %d, shown %d)",
          14 + nLost, k, nShown);

    dT = ((PFN_DblDblInt)SLOT(p, VD_SEEKTIME))(p, 1.0, 0);
    nShown = Shown(&ref, p, "SeekTime(1.0)");
    nCur = ((PFN_Int)SLOT(p, VD_GETCURFRAME))(p);
    printf("info: SeekTime(1.0) returned %.4f, shows picture %d, GetCurrentFrame %d\n", dT, nShown, nCur);
    Check(nShown >= (int)(dFps * 0.8) && nShown <= (int)(dFps + 1),
          "SeekTime(1.0) shows a picture near 1 s (%d)", nShown);
    Check(fabs(dT - 1.0) < 0.25, "SeekTime(1.0) reports a position near 1 s (%.4f)", dT);

    k = ((PFN_IntIntInt)SLOT(p, VD_SEEKFRAME))(p, 30, 0);
    nShown = Shown(&ref, p, "SeekFrame(30)");
    printf("info: SeekFrame(30) returned %d, shows picture %d\n", k, nShown);
    Check(nShown >= 30 - (int)(dFps * 0.2) - 1 && nShown <= 31, "SeekFrame(30) shows a picture near 30 (%d)",
          nShown);

    dT = ((PFN_DblDblInt)SLOT(p, VD_SEEKTIME))(p, 0.0, 0);
    nShown = Shown(&ref, p, "SeekTime(0.0)");
    Check(nShown == 0 && dT < 0.05, "SeekTime(0.0) shows picture 0 (shown %d, returned %.4f)", nShown, dT);

    /* A jump (a second or more) seeks; it must land near its target. */
    k = ((PFN_IntInt)SLOT(p, VD_SKIP))(p, (int)(dFps + 0.5));
    nShown = Shown(&ref, p, "SkipFrames(fps)");
    printf("info: SkipFrames(%d) from 0 returned %d, shows picture %d\n", (int)(dFps + 0.5), k, nShown);
    Check(nShown >= (int)(dFps * 0.8) && nShown <= (int)(dFps + 1), "SkipFrames(one second) from 0 (%d)",
          nShown);

    dT = ((PFN_DblDblInt)SLOT(p, VD_SEEKTIME))(p, nFrames / dFps + 5.0, 0);
    k = ((PFN_IntInt)SLOT(p, VD_SKIP))(p, 1);
    printf("info: SeekTime past the end returned %.4f; SkipFrames(1) then %d\n", dT, k);
    Check(1, "a seek past the end returns");

    dT = ((PFN_DblDblInt)SLOT(p, VD_SEEKTIME))(p, 0.0, 0);
    nShown = Shown(&ref, p, "SeekTime(0.0) after the end");
    Check(nShown == 0, "SeekTime(0.0) after the end shows picture 0 (%d)", nShown);
    nLost = 0;
    k = StepInOrder(&ref, p, 0, nFrames + 5, nMaxLost, &nLost, &nShown);
    /* The reference holds every picture of the file (the MPEG-4 file has one
     * more than the video's nominal length). */
    Check(k == ref.nFrames - 1 - nLost && nShown == ref.nFrames - 1,
          "stepping from 0 shows every picture up to the last, then ends (%d of %ld steps, %d lost; last "
          "shown %d)",
          k, ref.nFrames - 1, nLost, nShown);
    Check(((PFN_IntInt)SLOT(p, VD_SKIP))(p, 1) == 0, "at the end SkipFrames(1) answers 0");
    /* A seek once the stream has ended must send pictures again. */
    dT = ((PFN_DblDblInt)SLOT(p, VD_SEEKTIME))(p, 1.0, 0);
    nShown = Shown(&ref, p, "SeekTime(1.0) after the end");
    printf("info: after the end, SeekTime(1.0) returned %.4f, shows picture %d\n", dT, nShown);
    Check(fabs(dT - 1.0) < 0.25 && nShown >= (int)(dFps * 0.8) && nShown <= (int)(dFps + 1),
          "after the end, SeekTime(1.0) shows a picture near 1 s (%d)", nShown);
    nLost = 0;
    k = StepInOrder(&ref, p, nShown, 3, nMaxLost, &nLost, &nCur);
    Check(k == 3, "and steps on from there in order (%d steps, shown %d)", k, nCur);

    printf("info: chroma: largest difference from ffmpeg's yuv420p decode %d (tolerance %d)\n", g_nChromaMax,
           nChromaTol);
    Check(g_nChromaMax <= nChromaTol, "chroma within %d of ffmpeg's decode (largest %d)", nChromaTol,
          g_nChromaMax);

    /* Close and Open through the table: the same object opens the file again. */
    ((PFN_Ptr)SLOT(p, VD_CLOSE))(p);
    Check(((PFN_Ptr)SLOT(p, VD_GETFRAME))(p) == NULL && ((PFN_IntInt)SLOT(p, VD_SKIP))(p, 1) == 0,
          "after Close: no picture, no step");
    k = ((PFN_Open)SLOT(p, VD_OPEN))(p, argv[2], 0, 0);
    Check(k == 1, "Open through the table on the closed decoder (returned %d)", k);
    if (k == 1)
        Check(Shown(&ref, p, "after reopening") >= 0, "after reopening: a picture equal to a reference");

    /* Slot 0 in MSVC's scalar deleting form, as `delete p` in an MSVC host calls it. */
    Check(((PFN_Dtor)SLOT(p, VD_DTOR))(p, POMREL_DELETE_FLAG_FREE) == p,
          "slot 0 with flag 1 destroys and returns");
    free(ref.pData);
    return 0;
}

/* ------------------------------------------------------------------------
 * Sound against ffmpeg's s16le decode.
 * ---------------------------------------------------------------------- */

/* Signal-to-noise ratio in dB of pA against pRef, over n 16-bit values. */
static double Snr(const int16_t* pA, const int16_t* pRef, long n) {
    double dSig = 0, dErr = 0;
    long i;
    for (i = 0; i < n; ++i) {
        double d = (double)pA[i] - pRef[i];
        dSig += (double)pRef[i] * pRef[i];
        dErr += d * d;
    }
    if (dErr == 0) return 200.0;
    return 10.0 * log10(dSig / dErr);
}

/* The sample's PCM equals the reference at the place its rtStart names.
 * Wine's graph reports the position right after a seek from its clock, which
 * may have run on by a millisecond or so; the decoder takes that position as
 * the start offset (as it must), so the stamp may lie up to kStampSlackMs
 * after the data. The exact place found is printed. */
#define kStampSlackMs 10
static void CheckAtStart(const CapturedFrame* pFrame, const unsigned char* pRef, long nRef, int nRate,
                         int nChannels, const char* pszWhen) {
    long nFrame, nAt, n, nSlack, nDelta, nFound = -1;
    if (pFrame == NULL) return;
    nFrame = 2L * nChannels;
    nAt = (long)((double)pFrame->rtStart * nRate / 1e7 + 0.5) * nFrame;
    n = (long)pFrame->nDataLength;
    nSlack = (long)((double)nRate * kStampSlackMs / 1000.0) * nFrame;
    for (nDelta = 0; nDelta <= nSlack && nFound < 0; nDelta += nFrame) {
        long nTry = nAt - nDelta, nLen = n;
        if (nTry < 0) break;
        if (nTry + nLen > nRef) nLen = nRef - nTry;
        if (nLen > 0 && memcmp(pFrame->pData, pRef + nTry, (size_t)nLen) == 0) nFound = nTry;
    }
    if (nFound >= 0 && nFound != nAt)
        printf("info: %s: the data lies %.2f ms before its stamp\n", pszWhen,
               (double)(nAt - nFound) / nFrame * 1000.0 / nRate);
    Check(nFound >= 0, "%s: the sample equals the reference at its rtStart (%.4f s, within %d ms)", pszWhen,
          pFrame->rtStart / 1e7, kStampSlackMs);
}

static int RunAudio(int argc, wchar_t** argv) {
    void* p;
    MediaStreamInfo* pInfo;
    AudioMediaFormat* pFormat;
    const AudioMediaFormat* pBlock;
    unsigned char *pRef, *pGot = NULL;
    long nRef = 0, nGot = 0, nCap = 0, nFetches = 0;
    int nRate, nChannels, bExact, nBad = 0;
    double dSeconds, dTolDb, dT, dCur;
    CapturedFrame* pFrame;
    if (argc < 8) return 2;
    nRate = _wtoi(argv[4]);
    nChannels = _wtoi(argv[5]);
    dSeconds = _wtof(argv[6]);
    bExact = wcscmp(argv[7], L"exact") == 0;
    dTolDb = bExact ? 0 : _wtof(argv[7]);
    pRef = ReadWholeFile(argv[3], &nRef);
    if (pRef == NULL || nRef == 0) {
        Check(0, "reference %ls readable", argv[3]);
        return 1;
    }
    p = g_pfnCreateAudio(argv[2], 0, 0, -1);
    if (p == NULL) {
        printf("unrenderable: the audio decoder did not open %ls\n", argv[2]);
        return 3;
    }
    pInfo = (MediaStreamInfo*)((PFN_Ptr)SLOT(p, AD_GETINFO))(p);
    pFormat = (AudioMediaFormat*)((PFN_Ptr)SLOT(p, AD_GETFORMAT))(p);
    pBlock = (const AudioMediaFormat*)pInfo->AudioFormat;
    printf("info: format %u Hz, %u ch, %u bits, %d B/s, %.1f s, flags %u, codec %08x\n", pFormat->nSampleRate,
           pFormat->nChannels, pFormat->nBitsPerSample, pFormat->nAvgBytesPerSec, pFormat->dDuration,
           pFormat->dwFlags, pInfo->dwCodecFourCC);
    Check(pInfo->nKind == 3 && pInfo->nStreamCode == 100, "info block kind 3, code 100");
    Check(memcmp(pBlock, pFormat, sizeof(*pFormat)) == 0 && pInfo->dDuration == pFormat->dDuration,
          "info block holds the format block and its duration");
    Check((int)pFormat->nSampleRate == nRate && (int)pFormat->nChannels == nChannels &&
              pFormat->nBitsPerSample == 16 && pFormat->nAvgBytesPerSec == nRate * nChannels * 2,
          "format %d Hz, %d channels, 16 bits", nRate, nChannels);
    Check(pFormat->dDuration == floor(dSeconds), "duration in whole seconds: %.0f", floor(dSeconds));

    while (nFetches < 1000000) {
        pFrame = (CapturedFrame*)((PFN_Ptr)SLOT(p, AD_GETFRAME))(p);
        if (pFrame == NULL) break;
        ++nFetches;
        if (pFrame->nKind != 3 || pFrame->nSampleRate != nRate || pFrame->nChannels != nChannels ||
            pFrame->nBitsPerSample != 16 || (long)pFrame->nDataLength > pFrame->nBufferSize ||
            pFrame->rtStart != pFrame->rtStartCopy)
            ++nBad;
        if (nGot + (long)pFrame->nDataLength > nCap) {
            nCap = (nGot + (long)pFrame->nDataLength) * 2;
            pGot = (unsigned char*)realloc(pGot, (size_t)nCap);
        }
        memcpy(pGot + nGot, pFrame->pData, pFrame->nDataLength);
        nGot += pFrame->nDataLength;
    }
    dCur = ((PFN_Dbl)SLOT(p, AD_GETTIME))(p);
    printf("info: %ld samples, %ld bytes (reference %ld), GetCurrentTime at the end %.3f\n", nFetches, nGot,
           nRef, dCur);
    if (nGot > 0) printf("decoded: %ld bytes of PCM\n", nGot);
    Check(nFetches > 0 && nBad == 0, "every record is PCM audio of the connected format (%d bad)", nBad);
    {
        const long nFrameBytes = 2L * nChannels;
        const long nSlack = bExact ? 0 : nRate / 10 * nFrameBytes; /* decoders may trim padding */
        Check(labs(nGot - nRef) <= nSlack, "length %ld bytes, reference %ld (slack %ld)", nGot, nRef, nSlack);
        if (bExact) {
            long nCommon = nGot < nRef ? nGot : nRef, i = 0;
            while (i < nCommon && pGot[i] == pRef[i]) ++i;
            Check(nCommon > 0 && i == nCommon,
                  "PCM equals ffmpeg's decode byte for byte (first difference at %ld)", i);
        } else {
            /* Decoders may differ in the delay that they trim: find the best
             * alignment within 0.1 s, then the SNR over the common part. */
            long nShift, nBest = 0;
            double dBest = -1e9;
            const long nMax = nRate / 10;
            for (nShift = -nMax; nShift <= nMax; ++nShift) {
                long nA = nShift > 0 ? nShift * nChannels : 0, nB = nShift < 0 ? -nShift * nChannels : 0;
                long nCount = (nGot / 2 - nA) < (nRef / 2 - nB) ? (nGot / 2 - nA) : (nRef / 2 - nB);
                double d;
                if (nCount > (long)nRate * nChannels / 2) nCount = (long)nRate * nChannels / 2;
                if (nCount <= 0) continue;
                d = Snr((const int16_t*)pGot + nA, (const int16_t*)pRef + nB, nCount);
                if (d > dBest) {
                    dBest = d;
                    nBest = nShift;
                }
            }
            printf("info: best alignment %ld sample frames, SNR %.1f dB over the first half second\n", nBest,
                   dBest);
            {
                long nA = nBest > 0 ? nBest * nChannels : 0, nB = nBest < 0 ? -nBest * nChannels : 0;
                long nCount = (nGot / 2 - nA) < (nRef / 2 - nB) ? (nGot / 2 - nA) : (nRef / 2 - nB);
                double d =
                    nCount > 0 ? Snr((const int16_t*)pGot + nA, (const int16_t*)pRef + nB, nCount) : -1e9;
                Check(d >= dTolDb, "PCM within %.0f dB SNR of ffmpeg's decode over the whole file (%.1f dB)",
                      dTolDb, d);
            }
        }
    }

    /* Seeking after the stream has ended, on this decoder. */
    dT = ((PFN_DblDbl)SLOT(p, AD_SEEKTIME))(p, 1.0);
    pFrame = (CapturedFrame*)((PFN_Ptr)SLOT(p, AD_GETFRAME))(p);
    printf("info: after the end, SeekTime(1.0) returned %.4f; next sample rtStart %.4f s\n", dT,
           pFrame ? pFrame->rtStart / 1e7 : -1.0);
    Check(fabs(dT - 1.0) < 0.25 && pFrame != NULL && labs((long)(pFrame->rtStart / 10000) - 1000) < 250,
          "after the end, SeekTime(1.0) reaches 1 s and sound follows");
    if (bExact) CheckAtStart(pFrame, pRef, nRef, nRate, nChannels, "after the end and SeekTime(1.0)");
    g_pfnDestroyVideo(p);
    Check(1, "ordinal 101 destroys an audio decoder");

    /* Seeking in the middle of the stream, on a fresh decoder. */
    p = g_pfnCreateAudio(argv[2], 0, 0, 0);
    Check(p != NULL, "a second audio decoder opens");
    if (p != NULL) {
        for (nFetches = 0; nFetches < 3; ++nFetches) ((PFN_Ptr)SLOT(p, AD_GETFRAME))(p);
        dT = ((PFN_DblDbl)SLOT(p, AD_SEEKTIME))(p, 1.0);
        pFrame = (CapturedFrame*)((PFN_Ptr)SLOT(p, AD_GETFRAME))(p);
        dCur = ((PFN_Dbl)SLOT(p, AD_GETTIME))(p);
        printf("info: SeekTime(1.0) returned %.4f; next sample rtStart %.4f s; GetCurrentTime %.4f\n", dT,
               pFrame ? pFrame->rtStart / 1e7 : -1.0, dCur);
        Check(fabs(dT - 1.0) < 0.25 && pFrame != NULL && labs((long)(pFrame->rtStart / 10000) - 1000) < 250,
              "SeekTime(1.0) reaches 1 s and sound follows");
        if (bExact) CheckAtStart(pFrame, pRef, nRef, nRate, nChannels, "after SeekTime(1.0)");
        dT = ((PFN_DblDbl)SLOT(p, AD_SEEKTIME))(p, dSeconds + 5.0);
        printf("info: SeekTime past the end returned %.4f\n", dT);
        dT = ((PFN_DblDbl)SLOT(p, AD_SEEKTIME))(p, 0.0);
        pFrame = (CapturedFrame*)((PFN_Ptr)SLOT(p, AD_GETFRAME))(p);
        printf("info: then SeekTime(0.0) returned %.4f; next sample rtStart %.4f s\n", dT,
               pFrame ? pFrame->rtStart / 1e7 : -1.0);
        Check(pFrame != NULL && pFrame->rtStart < 2000000 && dT < 0.05,
              "SeekTime(0.0) after a seek past the end plays from the start again");
        if (bExact) CheckAtStart(pFrame, pRef, nRef, nRate, nChannels, "after SeekTime(0.0)");
        /* A time before the start is the start, from the middle and after the end. */
        {
            static const double kBefore[] = {-1.0, -HUGE_VAL};
            int i, bAfterEnd;
            for (bAfterEnd = 0; bAfterEnd < 2; ++bAfterEnd) {
                for (i = 0; i < 2; ++i) {
                    ((PFN_DblDbl)SLOT(p, AD_SEEKTIME))(p, bAfterEnd ? dSeconds + 5.0 : 1.0);
                    dT = ((PFN_DblDbl)SLOT(p, AD_SEEKTIME))(p, kBefore[i]);
                    pFrame = (CapturedFrame*)((PFN_Ptr)SLOT(p, AD_GETFRAME))(p);
                    printf("info: SeekTime(%g) %s returned %.4f; next sample rtStart %.4f s\n", kBefore[i],
                           bAfterEnd ? "after the end" : "from 1 s", dT,
                           pFrame ? pFrame->rtStart / 1e7 : -1.0);
                    Check(dT >= 0.0 && dT < 0.05 && pFrame != NULL && pFrame->rtStart >= 0 &&
                              pFrame->rtStart < 2000000,
                          "SeekTime(%g) %s plays from the start and answers it", kBefore[i],
                          bAfterEnd ? "after the end" : "from 1 s");
                    if (bExact) CheckAtStart(pFrame, pRef, nRef, nRate, nChannels, "after a seek before 0");
                }
            }
        }
        ((PFN_Ptr)SLOT(p, AD_CLOSE))(p);
        Check(((PFN_Ptr)SLOT(p, AD_GETFRAME))(p) == NULL, "after Close: no sample");
        Check(
            ((PFN_Open)SLOT(p, AD_OPEN))(p, argv[2], 0, 0) == 1 && ((PFN_Ptr)SLOT(p, AD_GETFRAME))(p) != NULL,
            "Open through the table on the closed decoder, and sound follows");
        ((PFN_Dtor)SLOT(p, AD_DTOR))(p, POMREL_DELETE_FLAG_FREE);
    }
    free(pRef);
    free(pGot);
    return 0;
}

/* ------------------------------------------------------------------------
 * probe: ordinals 300 and 301.
 * ---------------------------------------------------------------------- */
static int RunProbe(int argc, wchar_t** argv) {
    const unsigned char* pDesc;
    double dDuration, dExpect;
    uint32_t dwFourCC;
    if (argc < 5) return 2;
    dExpect = _wtof(argv[4]);
    pDesc = (const unsigned char*)g_pfnDescribe(argv[2], 0);
    if (pDesc == NULL) {
        printf("unrenderable: no description of %ls\n", argv[2]);
        return 3;
    }
    memcpy(&dwFourCC, pDesc, 4);
    memcpy(&dDuration, pDesc + 400, 8);
    printf("info: description FOURCC %08x, duration %.3f s (streams %ls expected)\n", dwFourCC, dDuration,
           argv[3]);
    Check(fabs(dDuration - dExpect) < 0.6, "the description's duration is %.1f s", dExpect);
    printf("info: FreeMediaDescription returned %d\n", g_pfnFreeDesc((void*)pDesc));
    Check(1, "FreeMediaDescription returns");
    return 0;
}

/* ------------------------------------------------------------------------
 * drift: the position that the decoder reports against the picture held.
 * ---------------------------------------------------------------------- */
/* exact FILE REF W H FPS KEYINTERVAL: the exact-picture table of the Linux
 * tests on what Wine's DirectShow renders, for information: SeekFrame on the
 * first and last pictures and around every key frame, asked twice, each
 * answer (the picture shown, GetCurrentFrame, what SeekFrame returned)
 * against ffmpeg's decode, then SeekTime inside pictures. Wine's graph is not
 * ours: what it does is printed, not judged. */
static void ExactLine(int* pnExact, int* pnAsked, const char* pszOp, double dArg, int nWant, int nShown,
                      int nCur, int nReached) {
    const int bExact = nShown == nWant && nCur == nWant && nReached == nWant;
    ++*pnAsked;
    if (bExact)
        ++*pnExact;
    else
        printf("info: exact: %s(%g) wanted %d: shown %d, GetCurrentFrame %d, returned %d\n", pszOp, dArg,
               nWant, nShown, nCur, nReached);
}

static int RunExact(int argc, wchar_t** argv) {
    Reference ref;
    void* p;
    int nWidth, nHeight, nKey, nLast, nExact = 0, nAsked = 0, nPass, i, k, n, nShown, nCur, nReached;
    int anTargets[64], nTargets = 0;
    double dFps, dFirst;
    static const int anAround[] = {-3, 1, -1, 0, -2};
    static const double adInside[] = {0.0, 0.5, 0.99};
    if (argc < 8) return 2;
    nWidth = _wtoi(argv[4]);
    nHeight = _wtoi(argv[5]);
    dFps = _wtof(argv[6]);
    nKey = _wtoi(argv[7]);
    if (!LoadReference(&ref, argv[3], nWidth, nHeight) || nKey <= 0) return 1;
    nLast = (int)ref.nFrames - 1;
    p = OpenVideo(argv[2]);
    if (p == NULL) {
        printf("unrenderable: the video decoder did not open %ls\n", argv[2]);
        return 3;
    }
    {
        /* Frames count from the first picture's start; times are asked from there too. */
        const CapturedFrame* pFrame = (CapturedFrame*)((PFN_Ptr)SLOT(p, VD_GETFRAME))(p);
        dFirst = (double)pFrame->rtStart / 1e7;
        printf("info: exact: after Open: picture %d, starting at %.4f s, GetCurrentFrame %d\n",
               Identify(&ref, pFrame, NULL, NULL), dFirst, ((PFN_Int)SLOT(p, VD_GETCURFRAME))(p));
    }
    anTargets[nTargets++] = 0;
    anTargets[nTargets++] = nLast;
    anTargets[nTargets++] = 1;
    anTargets[nTargets++] = nLast - 1;
    for (k = nKey; k < nLast && nTargets + 5 <= 64; k += nKey)
        for (i = 0; i < 5; ++i)
            if (k + anAround[i] >= 0 && k + anAround[i] <= nLast) anTargets[nTargets++] = k + anAround[i];
    for (nPass = 0; nPass < 2; ++nPass)
        for (i = 0; i < nTargets; ++i) {
            n = anTargets[nPass == 0 ? i : nTargets - 1 - i];
            nReached = ((PFN_IntIntInt)SLOT(p, VD_SEEKFRAME))(p, n, 0);
            nShown = Identify(&ref, (CapturedFrame*)((PFN_Ptr)SLOT(p, VD_GETFRAME))(p), NULL, NULL);
            nCur = ((PFN_Int)SLOT(p, VD_GETCURFRAME))(p);
            ExactLine(&nExact, &nAsked, "SeekFrame", n, n, nShown, nCur, nReached);
        }
    for (i = 0; i < 4; ++i) {
        n = i == 0 ? 0 : i == 1 ? nKey - 1 : i == 2 ? nKey : nLast;
        for (k = 0; k < 3; ++k) {
            const double t = dFirst + (n + adInside[k]) / dFps;
            ((PFN_DblDblInt)SLOT(p, VD_SEEKTIME))(p, t, 0);
            nShown = Identify(&ref, (CapturedFrame*)((PFN_Ptr)SLOT(p, VD_GETFRAME))(p), NULL, NULL);
            nCur = ((PFN_Int)SLOT(p, VD_GETCURFRAME))(p);
            ExactLine(&nExact, &nAsked, "SeekTime", t, n, nShown, nCur, n);
        }
    }
    printf("info: exact: %d of %d queries exact\n", nExact, nAsked);
    g_pfnDestroyVideo(p);
    free(ref.pData);
    return 0;
}

static int RunDrift(int argc, wchar_t** argv) {
    Reference ref;
    void* p;
    int nWidth, nHeight, nSteps, nIdle, nMaxLost, k, nShown, nCur, nMaxDrift = 0, nOffData = 0;
    double dFps, dTime;
    if (argc < 10) return 2;
    nMaxLost = argc > 10 ? _wtoi(argv[10]) : 0;
    nWidth = _wtoi(argv[4]);
    nHeight = _wtoi(argv[5]);
    dFps = _wtof(argv[7]);
    nSteps = _wtoi(argv[8]);
    nIdle = _wtoi(argv[9]);
    if (!LoadReference(&ref, argv[3], nWidth, nHeight)) return 1;
    p = OpenVideo(argv[2]);
    if (p == NULL) {
        printf("unrenderable: the video decoder did not open %ls\n", argv[2]);
        return 3;
    }
    /* Nothing is requested here: the record must not change. */
    for (k = 0; k <= 4; ++k) {
        CapturedFrame* pFrame = (CapturedFrame*)((PFN_Ptr)SLOT(p, VD_GETFRAME))(p);
        nShown = Shown(&ref, p, "idle after Open");
        printf("drift: idle %d ms after Open: shows %d, rtStart-frame %.2f\n", k * 100, nShown,
               pFrame ? pFrame->rtStart * dFps / 1e7 : -1.0);
        Sleep(100);
    }
    printf("drift: step shown rtStart-frame GetCurrentFrame GetCurrentTime (idle %d ms between steps)\n",
           nIdle);
    for (k = 0; k <= nSteps; ++k) {
        CapturedFrame* pFrame;
        if (k > 0 && ((PFN_IntInt)SLOT(p, VD_SKIP))(p, 1) != 1) break;
        Sleep((DWORD)nIdle);
        pFrame = (CapturedFrame*)((PFN_Ptr)SLOT(p, VD_GETFRAME))(p);
        nShown = Shown(&ref, p, "drift step");
        nCur = ((PFN_Int)SLOT(p, VD_GETCURFRAME))(p);
        dTime = ((PFN_Dbl)SLOT(p, VD_GETTIME))(p);
        printf("drift: %d %d %.2f %d %.4f\n", k, nShown, pFrame ? pFrame->rtStart * dFps / 1e7 : -1.0, nCur,
               dTime);
        if (nShown >= 0 && abs(nCur - nShown) > nMaxDrift) nMaxDrift = abs(nCur - nShown);
        /* The answers follow the held picture's start, not the clock. */
        if (pFrame == NULL || nCur != (int)(pFrame->rtStart * dFps / 1e7 + 0.5) ||
            fabs(dTime - nCur / dFps) > 1e-9)
            ++nOffData;
    }
    Check(nOffData == 0,
          "GetCurrentFrame and GetCurrentTime name the held picture's start at every step (%d off)",
          nOffData);
    /* The jump branch starts from GetCurrentFrame. */
    {
        int nBefore = Shown(&ref, p, "before the jump");
        int nAdvanced = ((PFN_IntInt)SLOT(p, VD_SKIP))(p, (int)(dFps + 0.5));
        nShown = Shown(&ref, p, "after the jump");
        printf("drift: jump SkipFrames(%d) from picture %d returned %d, shows %d (expected %d)\n",
               (int)(dFps + 0.5), nBefore, nAdvanced, nShown, nBefore + (int)(dFps + 0.5));
        Check(nBefore >= 0 && abs(nShown - (nBefore + (int)(dFps + 0.5))) <= nMaxLost,
              "the jump lands a second on from the held picture (shows %d)", nShown);
    }
    printf("drift: largest |GetCurrentFrame - picture shown| = %d frames\n", nMaxDrift);
    /* Wine's MPEG-4 stamps a picture one frame late where it loses one. */
    Check(nMaxDrift <= nMaxLost, "GetCurrentFrame within %d of the picture shown (largest %d)", nMaxLost,
          nMaxDrift);
    ((PFN_Dtor)SLOT(p, VD_DTOR))(p, POMREL_DELETE_FLAG_FREE);
    free(ref.pData);
    return 0;
}

/* ------------------------------------------------------------------------
 * cycle: decoders made and destroyed in a row leave no threads behind.
 * ---------------------------------------------------------------------- */
static int CountThreads(void) {
    HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 te;
    int n = 0;
    if (h == INVALID_HANDLE_VALUE) return -1;
    te.dwSize = sizeof(te);
    if (Thread32First(h, &te)) {
        do {
            if (te.th32OwnerProcessID == GetCurrentProcessId()) ++n;
            te.dwSize = sizeof(te);
        } while (Thread32Next(h, &te));
    }
    CloseHandle(h);
    return n;
}

/* Threads of a released graph may take a moment to finish; Wine's thread pool
   lets an idle worker go only after a few seconds, longer on a loaded machine. */
static int SettledThreads(int nTarget) {
    int n = CountThreads(), i;
    for (i = 0; i < 200 && n > nTarget; ++i) {
        Sleep(50);
        n = CountThreads();
    }
    return n;
}

static int RunCycle(int argc, wchar_t** argv) {
    int bVideo, nCount, k, nBaseThreads = -1, nThreads = 0, nOpened = 0;
    DWORD dwHandles1 = 0, dwHandles = 0;
    if (argc < 5) return 2;
    bVideo = wcscmp(argv[3], L"video") == 0;
    nCount = _wtoi(argv[4]);
    for (k = 0; k < nCount; ++k) {
        void* p = bVideo ? OpenVideo(argv[2]) : g_pfnCreateAudio(argv[2], 0, 0, 0);
        if (p == NULL) break;
        ++nOpened;
        if (bVideo)
            ((PFN_IntInt)SLOT(p, VD_SKIP))(p, 3);
        else
            ((PFN_Ptr)SLOT(p, AD_GETFRAME))(p);
        /* Alternate the three ways of destroying. */
        if (k % 3 == 0)
            g_pfnDestroyVideo(p);
        else if (k % 3 == 1)
            g_pfnDestroyAudio(p);
        else
            ((PFN_Dtor)SLOT(p, 0))(p, POMREL_DELETE_FLAG_FREE);
        nThreads = SettledThreads(nBaseThreads < 0 ? 0 : nBaseThreads);
        GetProcessHandleCount(GetCurrentProcess(), &dwHandles);
        if (k == 0) {
            nBaseThreads = nThreads;
            dwHandles1 = dwHandles;
        }
        printf("info: cycle %d destroyed: %d threads, %lu handles\n", k, nThreads, (unsigned long)dwHandles);
    }
    if (nOpened == 0) {
        printf("unrenderable: no %ls decoder opened %ls\n", argv[3], argv[2]);
        return 3;
    }
    Check(nOpened == nCount, "%d %ls decoders opened and destroyed, each destroy returned", nOpened, argv[3]);
    Check(nThreads <= nBaseThreads, "no threads left behind (%d after the first, %d after the last)",
          nBaseThreads, nThreads);
    /* One handle per cycle would be a leak; allow a few for the platform's caches. */
    Check(dwHandles <= dwHandles1 + 8, "no handles left behind (%lu after the first, %lu after the last)",
          (unsigned long)dwHandles1, (unsigned long)dwHandles);
    return 0;
}

int main(void) {
    int argc = 0, rc = 2;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    HRESULT hr;
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argv == NULL || argc < 2) {
        fputs("usage: pomrel_chost module|video|audio|probe|drift|cycle|exact ARGS...\n", stderr);
        return 2;
    }
    hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        printf("FAIL: CoInitializeEx 0x%08lx\n", (unsigned long)hr);
        return 1;
    }
    if (!LoadPlugin()) {
        rc = 1;
    } else if (wcscmp(argv[1], L"module") == 0) {
        rc = RunModule(argc, argv);
    } else if (wcscmp(argv[1], L"video") == 0) {
        rc = RunVideo(argc, argv);
    } else if (wcscmp(argv[1], L"audio") == 0) {
        rc = RunAudio(argc, argv);
    } else if (wcscmp(argv[1], L"probe") == 0) {
        rc = RunProbe(argc, argv);
    } else if (wcscmp(argv[1], L"drift") == 0) {
        rc = RunDrift(argc, argv);
    } else if (wcscmp(argv[1], L"cycle") == 0) {
        rc = RunCycle(argc, argv);
    } else if (wcscmp(argv[1], L"exact") == 0) {
        rc = RunExact(argc, argv);
    }
    if (rc == 2) fputs("pomrel_chost: bad arguments\n", stderr);
    if (g_hModule != NULL) FreeLibrary(g_hModule);
    CoUninitialize();
    LocalFree(argv);
    if (rc == 0 && g_nFailed > 0) rc = 1;
    /* The run script looks for this line: every decoder destroyed and the
     * module unloaded without a crash or a hang. */
    printf("exit: clean, %d failed\n", g_nFailed);
    return rc;
}
