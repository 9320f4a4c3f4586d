// PCM as a RIFF WAVE file: the header is written first with the sizes left
// open and completed once the data's length is known.
#include <stdio.h>
#include <string.h>

#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"
#include "HostPlatform.h"
#include "ModuleApi.h"

namespace {

void PutLE(uint8_t* p, uint32_t nValue, int cb) {
    for (int i = 0; i < cb; ++i) p[i] = (uint8_t)(nValue >> (8 * i));
}

// The 44-byte canonical header of integer PCM.
bool WriteWavHeader(FILE* pFile, uint32_t nRate, uint32_t nChannels, uint32_t nBits, uint32_t cbData) {
    uint8_t header[44];
    uint32_t nBlockAlign = nChannels * ((nBits + 7) / 8);
    memcpy(header, "RIFF", 4);
    PutLE(header + 4, 36 + cbData, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    PutLE(header + 16, 16, 4);
    PutLE(header + 20, 1, 2);  // WAVE_FORMAT_PCM
    PutLE(header + 22, nChannels, 2);
    PutLE(header + 24, nRate, 4);
    PutLE(header + 28, nRate * nBlockAlign, 4);
    PutLE(header + 32, nBlockAlign, 2);
    PutLE(header + 34, nBits, 2);
    memcpy(header + 36, "data", 4);
    PutLE(header + 40, cbData, 4);
    return fseek(pFile, 0, SEEK_SET) == 0 && fwrite(header, 1, sizeof(header), pFile) == sizeof(header);
}

}  // namespace

int RunAudioCommand(LPCWSTR pszModule, LPCWSTR pszFile, LPCWSTR pszOut, const AudioOptions& options) {
    CHostSession session;
    if (int nExit = session.Start(pszModule)) return nExit;
    const CPomrelModule& module = session.Module();
    AudioDecoder* pDecoder = session.OpenAudio(pszFile);
    if (pDecoder == NULL) return kExitNoFile;
    const AudioDecoderVtbl* pTable = TableOf(pDecoder);
    if (options.bStart) pTable->SeekTime(pDecoder, options.dStart);

    AudioMediaFormat format;
    memset(&format, 0, sizeof(format));
    const MediaStreamInfo* pInfo = pTable->GetAudioInfo(pDecoder);
    if (pInfo != NULL) memcpy(&format, pInfo->AudioFormat, sizeof(format));
    uint32_t nBlockAlign = format.nChannels * ((format.nBitsPerSample + 7) / 8);
    // The byte budget of --seconds, whole sample frames.
    double dBudget = options.dSeconds >= 0 ? options.dSeconds * format.nSampleRate * nBlockAlign : -1.0;
    double dTotal =
        dBudget >= 0 ? dBudget
        : (format.dwFlags & POMREL_MEDIA_FLAG_NO_DURATION) == 0 && format.dDuration > 0
            ? (format.dDuration - (options.bStart ? options.dStart : 0.0)) * format.nAvgBytesPerSec
            : -1.0;
    uint64_t cbLimit = dBudget >= 0 ? (uint64_t)(dBudget / (nBlockAlign ? nBlockAlign : 1)) * nBlockAlign : 0;

    FILE* pOut = OpenOutputFile(pszOut);
    if (pOut == NULL) {
        fprintf(stderr, "pomrel: cannot write %s\n", ToUtf8(pszOut).c_str());
        module.pfnDestroyAudioFileDecoder(pDecoder);
        return kExitNoFile;
    }
    bool bOk = WriteWavHeader(pOut, format.nSampleRate, format.nChannels, format.nBitsPerSample, 0);
    uint64_t cbData = 0;
    const uint64_t kMaxData = 0xFFFFFFFFull - 36;  // what the RIFF size fields can hold
    {
        CProgress progress("audio");
        while (bOk && (dBudget < 0 || cbData < cbLimit)) {
            const CapturedFrame* pFrame = pTable->GetFrame(pDecoder);
            if (pFrame == NULL || pFrame->nKind != POMREL_FRAME_AUDIO || pFrame->pData == NULL) break;
            uint64_t cb = pFrame->nDataLength;
            if (dBudget >= 0 && cbData + cb > cbLimit) cb = cbLimit - cbData;
            if (cbData + cb > kMaxData)
                cb = (kMaxData - cbData) / (nBlockAlign ? nBlockAlign : 1) * nBlockAlign;
            if (cb > 0 && fwrite(pFrame->pData, 1, (size_t)cb, pOut) != (size_t)cb) bOk = false;
            cbData += cb;
            if (cbData >= kMaxData) break;
            progress.Update(dTotal > 0 ? (double)cbData / dTotal : -1.0, (long)(cbData / 1024));
        }
    }
    module.pfnDestroyAudioFileDecoder(pDecoder);
    if (bOk)
        bOk = WriteWavHeader(pOut, format.nSampleRate, format.nChannels, format.nBitsPerSample,
                             (uint32_t)cbData);
    if (fclose(pOut) != 0) bOk = false;
    if (!bOk) {
        fprintf(stderr, "pomrel: cannot write %s\n", ToUtf8(pszOut).c_str());
        return kExitNoFile;
    }
    return kExitOk;
}
