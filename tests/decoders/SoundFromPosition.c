/* See SoundFromPosition.h. Plain C, so that it shows what any host can do. */
#include "SoundFromPosition.h"

#include <string.h>

int64_t ReadSoundFrom(struct AudioDecoder* pDecoder, const PomrelWChar* pszPath, double dStart,
                      int64_t cFrames, SoundSink pfnSink, void* pContext) {
    const AudioDecoderVtbl* pTable = pDecoder->lpVtbl;
    AudioMediaFormat format;
    memcpy(&format, pTable->GetAudioInfo(pDecoder)->AudioFormat, sizeof(format));
    const int32_t nRate = (int32_t)format.nSampleRate;
    const int64_t cbFrame = (int64_t)format.nChannels * (format.nBitsPerSample / 8);
    if (nRate <= 0 || cbFrame <= 0) return 0;

    /* 1. The sample asked for. */
    const int64_t n0 = (int64_t)(dStart * nRate + 0.5);
    /* 2. Seek a lead before it, or read from the start; 3. seek further back
     * while the first record after the seek starts after it. */
    const CapturedFrame* pFrame = NULL;
    for (double dLead = POMREL_SOUND_LEAD;; dLead *= 2) {
        const int bFromStart = dStart < dLead;
        if (bFromStart) {
            if (!pTable->Open(pDecoder, pszPath, 0, 0)) return 0;
        } else {
            pTable->SeekTime(pDecoder, dStart - dLead);
        }
        pFrame = pTable->GetFrame(pDecoder);
        if (pFrame == NULL) return 0;
        if (bFromStart || PomrelSampleAt(pFrame->rtStart, nRate) <= n0) break;
    }
    /* 3. Drop the records before n0 and the samples before it in the record
     * that holds it; keep the rest. */
    int64_t cDone = 0;
    while (pFrame != NULL && cDone < cFrames) {
        const int64_t n = PomrelSampleAt(pFrame->rtStart, nRate);
        const int64_t c = pFrame->nDataLength / cbFrame;
        const int64_t cSkip = n0 > n ? n0 - n : 0;
        if (cSkip < c) {
            int64_t cTake = c - cSkip;
            if (cTake > cFrames - cDone) cTake = cFrames - cDone;
            pfnSink(pContext, pFrame->pData + cSkip * cbFrame, (size_t)(cTake * cbFrame));
            cDone += cTake;
        }
        if (cDone < cFrames) pFrame = pTable->GetFrame(pDecoder);
    }
    return cDone;
}
