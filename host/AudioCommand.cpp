// PCM as a RIFF WAVE file. The header's sizes start as 0xFFFFFFFF, "to the end
// of the stream", as FFmpeg's own WAV writer leaves them when it cannot seek
// back: on a pipe they stay so, in a file they are completed once the data's
// length is known, and a file cut short (a full disk, the run interrupted)
// still reads as the sound it holds.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"
#include "ModuleApi.h"
#include "OutputFile.h"

namespace {

// A record of sound; an empty one (no bytes at NULL) counts too.
bool IsSoundRecord(const CapturedFrame* pFrame) {
    return pFrame != NULL && pFrame->nKind == POMREL_FRAME_AUDIO &&
           (pFrame->pData != NULL || pFrame->nDataLength == 0);
}

const uint32_t kOpenSize = 0xFFFFFFFFu;  // the RIFF and data sizes of a stream of unknown length

void PutLE(uint8_t* p, uint32_t nValue, int cb) {
    for (int i = 0; i < cb; ++i) p[i] = (uint8_t)(nValue >> (8 * i));
}

// The 44-byte canonical header of integer PCM; cbData kOpenSize leaves both
// sizes open.
bool WriteWavHeader(FILE* pFile, const AudioMediaFormat& format, uint32_t cbData) {
    uint8_t header[44];
    uint32_t nBlockAlign = (uint32_t)format.nChannels * (((uint32_t)format.nBitsPerSample + 7) / 8);
    memcpy(header, "RIFF", 4);
    PutLE(header + 4, cbData == kOpenSize ? kOpenSize : 36 + cbData, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    PutLE(header + 16, 16, 4);
    PutLE(header + 20, 1, 2);  // WAVE_FORMAT_PCM
    PutLE(header + 22, (uint32_t)format.nChannels, 2);
    PutLE(header + 24, (uint32_t)format.nSampleRate, 4);
    PutLE(header + 28, (uint32_t)format.nSampleRate * nBlockAlign, 4);
    PutLE(header + 32, nBlockAlign, 2);
    PutLE(header + 34, (uint32_t)format.nBitsPerSample, 2);
    memcpy(header + 36, "data", 4);
    PutLE(header + 40, cbData, 4);
    return fwrite(header, 1, sizeof(header), pFile) == sizeof(header);
}

// Sound from an exact position, as sdk/pomrel.h says a host gets it: seek a
// lead before the position (or read from the start), drop what comes before
// it. Returns the record that holds sample nFirst, with *pcbSkip the bytes of
// it that lie before that sample; NULL when the stream ends first.
const CapturedFrame* FindSample(AudioDecoder* pDecoder, LPCWSTR pszFile, double dStart, int32_t nRate,
                                uint32_t nBlockAlign, uint64_t* pcbSkip) {
    const AudioDecoderVtbl* pTable = TableOf(pDecoder);
    const int64_t nFirst = (int64_t)(dStart * nRate + 0.5);
    bool bFresh = true;  // just opened: GetFrame starts at the first sample
    for (double dLead = POMREL_SOUND_LEAD;; dLead *= 2) {
        const bool bFromStart = dStart < dLead;
        if (!bFromStart)
            pTable->SeekTime(pDecoder, dStart - dLead);
        else if (!bFresh && pTable->Open(pDecoder, pszFile, 0, 0) == 0)
            return NULL;
        bFresh = false;
        for (bool bFirst = true;; bFirst = false) {
            const CapturedFrame* pFrame = pTable->GetFrame(pDecoder);
            if (!IsSoundRecord(pFrame)) return NULL;
            const int64_t n = PomrelSampleAt(pFrame->rtStart, nRate);
            if (bFirst && n > nFirst && !bFromStart) break;  // the lead was too short: seek further back
            if (n + (int64_t)(pFrame->nDataLength / nBlockAlign) <= nFirst) continue;
            *pcbSkip = n < nFirst ? (uint64_t)(nFirst - n) * nBlockAlign : 0;
            return pFrame;
        }
    }
}

}  // namespace

int RunAudioCommand(LPCWSTR pszModule, LPCWSTR pszFile, LPCWSTR pszOut, const AudioOptions& options) {
    CHostDecoder<AudioDecoder> audio;
    if (int nExit = audio.Open(pszModule, pszFile)) return nExit;
    AudioDecoder* pDecoder = audio.Get();
    const AudioDecoderVtbl* pTable = TableOf(pDecoder);

    AudioMediaFormat format;
    memset(&format, 0, sizeof(format));
    const MediaStreamInfo* pInfo = pTable->GetAudioInfo(pDecoder);
    if (pInfo != NULL) memcpy(&format, pInfo->AudioFormat, sizeof(format));
    uint32_t nBlockAlign = (uint32_t)format.nChannels * (((uint32_t)format.nBitsPerSample + 7) / 8);
    if (nBlockAlign == 0) nBlockAlign = 1;
    // The byte budget of --seconds, whole sample frames.
    double dBudget = options.dSeconds >= 0 ? options.dSeconds * format.nSampleRate * nBlockAlign : -1.0;
    double dTotal =
        dBudget >= 0 ? dBudget
        : (format.dwFlags & POMREL_MEDIA_FLAG_NO_DURATION) == 0 && format.dDuration > 0
            ? (format.dDuration - (options.bStart ? options.dStart : 0.0)) * format.nAvgBytesPerSec
            : -1.0;
    uint64_t cbLimit =
        dBudget >= 0 ? (uint64_t)(options.dSeconds * format.nSampleRate + 0.5) * nBlockAlign : 0;

    // The first sample decides whether the file has sound at all, before any
    // output is made: from --start on, to the sample; without it, the first.
    uint64_t cbSkip = 0;
    const CapturedFrame* pFrame =
        options.bStart ? FindSample(pDecoder, pszFile, options.dStart > 0 ? options.dStart : 0.0,
                                    (int32_t)format.nSampleRate, nBlockAlign, &cbSkip)
                       : pTable->GetFrame(pDecoder);
    if (!IsSoundRecord(pFrame)) {
        fprintf(stderr, "pomrel: %s delivered no sound\n", ToUtf8(pszFile).c_str());
        return kExitNoFile;
    }
    COutputFile out;
    if (!out.Open(pszOut)) {
        return kExitNoFile;
    }
    bool bOk = WriteWavHeader(out.Stream(), format, kOpenSize);
    uint64_t cbData = 0;
    // A file's header gives the data's size, as much as the RIFF size fields
    // can hold; a pipe's says "to the end of the stream", whatever its length.
    const uint64_t cbMaxData =
        out.IsSeekable() ? (0xFFFFFFFFull - 36) / nBlockAlign * nBlockAlign : UINT64_MAX;
    bool bCut = false;
    {
        CProgress progress("audio");
        while (bOk && (dBudget < 0 || cbData < cbLimit)) {
            uint64_t cb = pFrame->nDataLength - cbSkip;
            if (dBudget >= 0 && cbData + cb > cbLimit) cb = cbLimit - cbData;
            if (cbData + cb > cbMaxData) {
                cb = cbMaxData - cbData;
                bCut = true;
            }
            if (cb > 0 && fwrite(pFrame->pData + cbSkip, 1, (size_t)cb, out.Stream()) != (size_t)cb)
                bOk = false;
            cbSkip = 0;
            cbData += cb;
            if (bCut) break;
            progress.Update(dTotal > 0 ? (double)cbData / dTotal : -1.0, (long)(cbData / 1024));
            if (dBudget >= 0 && cbData >= cbLimit) break;
            pFrame = pTable->GetFrame(pDecoder);
            if (!IsSoundRecord(pFrame)) break;
        }
    }
    audio.Close();
    if (bOk && out.IsSeekable())
        bOk = fseek(out.Stream(), 0, SEEK_SET) == 0 && WriteWavHeader(out.Stream(), format, (uint32_t)cbData);
    if (!out.Close(bOk)) return kExitNoFile;
    if (bCut) {
        fprintf(
            stderr,
            "pomrel: %s ends after 4 GiB of sound, the most that a WAV file can hold (-o - writes it all)\n",
            ToUtf8(pszOut).c_str());
        return kExitNoFile;
    }
    return kExitOk;
}
