#include "MediaProbe.h"

#include <string.h>

#include "AudioFileDecoder.h"
#include "DecoderFactory.h"
#include "QuondaLink.h"
#include "VideoFileDecoder.h"
#include "pomrel.h"

namespace {

const int kAnsiPathBytes = 1024;

// The info block of each kind, through the host's interface.
const MediaStreamInfo* InfoOf(VideoDecoder* pDecoder) { return pDecoder->GetVideoInfo(); }
const MediaStreamInfo* InfoOf(AudioDecoder* pDecoder) { return pDecoder->GetAudioInfo(); }

template <class TDecoder>
int ProbeDecoder(TDecoder* (*pfnCreate)(LPCWSTR, int32_t, int32_t), size_t cbFormat, size_t cbOffset,
                 void* pFormat, LPCWSTR pszPath, DWORD* pdwFourCC) {
    if (pFormat == NULL) return kProbeNoBuffer;
    TDecoder* pDecoder = pfnCreate(pszPath, 0, 0);
    if (pDecoder == NULL) return kProbeCannotOpen;
    const MediaStreamInfo* pInfo = InfoOf(pDecoder);
    if (pInfo != NULL) {
        memcpy(pFormat, reinterpret_cast<const BYTE*>(pInfo) + cbOffset, cbFormat);
        if (pdwFourCC != NULL) *pdwFourCC = pInfo->dwCodecFourCC;
    }
    DestroyDecoder(pDecoder);
    return kProbeOk;
}

bool EqualsNoCase(const char* pszText, const char* pszLower) {
    for (; *pszLower != 0; ++pszText, ++pszLower) {
        char ch = *pszText;
        if (ch >= 'A' && ch <= 'Z') ch = (char)(ch - 'A' + 'a');
        if (ch != *pszLower) return false;
    }
    return *pszText == 0;
}

double FormatDuration(const BYTE* pFormat) {
    double dDuration;
    memcpy(&dDuration, pFormat + 16, sizeof(dDuration));  // dDuration of both format blocks
    return dDuration;
}

// The file's description and its one program, made when the first stream is
// entered. Every write goes through a record the library returned; without
// the library nothing is made.
struct DescriptionBuilder {
    const CQuondaLink& link;
    QuondaDescription* pDescription = NULL;
    QuondaProgram* pProgram = NULL;

    void AddStream(int32_t nKind, int32_t nCode, size_t cbFormatOffset, const BYTE* pFormat, size_t cbFormat,
                   DWORD dwFourCC) {
        if (!link.IsLinked()) return;
        if (pDescription == NULL) {
            pDescription = link.pfnCreateDescription();
            if (pDescription != NULL) pProgram = link.pfnAddProgram(pDescription, 1, 1);
        }
        QuondaStream* pStream = pProgram ? link.pfnAddStream(pProgram, nKind, nCode, 0) : NULL;
        if (pStream != NULL) {
            memcpy(reinterpret_cast<BYTE*>(pStream) + cbFormatOffset, pFormat, cbFormat);
            pStream->dwFourCC = dwFourCC;
            pStream->dDuration = FormatDuration(pFormat);
        }
        if (pDescription != NULL) pDescription->dwFourCC = dwFourCC;
    }
};

}  // namespace

int ProbeVideoDecoder(void* pFormat, LPCWSTR pszPath, DWORD* pdwFourCC) {
    return ProbeDecoder<VideoDecoder>(&CreateVideoDecoder, sizeof(VideoMediaFormat),
                                      offsetof(MediaStreamInfo, VideoFormat), pFormat, pszPath, pdwFourCC);
}

int ProbeAudioDecoder(void* pFormat, LPCWSTR pszPath, DWORD* pdwFourCC) {
    return ProbeDecoder<AudioDecoder>(&CreateAudioDecoder, sizeof(AudioMediaFormat),
                                      offsetof(MediaStreamInfo, AudioFormat), pFormat, pszPath, pdwFourCC);
}

bool IsRefusedExtension(LPCWSTR pszPath, char* pszAnsi, int cbAnsi) {
    if (pszAnsi == NULL || cbAnsi <= 0) return false;
    memset(pszAnsi, 0, (size_t)cbAnsi);
    if (pszPath != NULL && WideCharToMultiByte(CP_ACP, 0, pszPath, -1, pszAnsi, cbAnsi, NULL, NULL) == 0) {
        // Too long for the buffer: the extension is what follows the wide
        // path's last dot, which is all the test needs.
        memset(pszAnsi, 0, (size_t)cbAnsi);
        const WCHAR* pszDot = NULL;
        for (const WCHAR* p = pszPath; *p != 0; ++p)
            if (*p == '.') pszDot = p;
        if (pszDot != NULL) {
            pszAnsi[0] = '.';
            WideCharToMultiByte(CP_ACP, 0, pszDot + 1, -1, pszAnsi + 1, cbAnsi - 1, NULL,
                                NULL);  // cut is fine
        }
    }
    pszAnsi[cbAnsi - 1] = 0;  // the search below never leaves the buffer
    const char* pszDot = strrchr(pszAnsi, '.');
    const char* pszExtension = pszDot ? pszDot + 1 : "";
    return EqualsNoCase(pszExtension, "ifo") || EqualsNoCase(pszExtension, "iso");
}

QuondaDescription* GetMediaDescriptionOf(LPCWSTR pszPath) {
    char szAnsiPath[kAnsiPathBytes];
    if (IsRefusedExtension(pszPath, szAnsiPath, sizeof(szAnsiPath))) return NULL;

    // Both decoders are asked even without the library, so that their
    // messages tell what the file holds; the result is then NULL.
    CQuondaLink link;
    DescriptionBuilder builder{link};
    double dLongest = 0.0;

    BYTE videoFormat[sizeof(VideoMediaFormat)];
    DWORD dwFourCC = 0;
    memset(videoFormat, 0, sizeof(videoFormat));
    if (ProbeVideoDecoder(videoFormat, pszPath, &dwFourCC) == kProbeOk) {
        builder.AddStream(POMREL_STREAM_KIND_VIDEO, POMREL_STREAM_CODE_VIDEO,
                          offsetof(MediaStreamInfo, VideoFormat), videoFormat, sizeof(videoFormat), dwFourCC);
        dLongest = FormatDuration(videoFormat);  // also when it is negative (unknown)
    }

    BYTE audioFormat[sizeof(AudioMediaFormat)];
    dwFourCC = 0;
    memset(audioFormat, 0, sizeof(audioFormat));
    if (ProbeAudioDecoder(audioFormat, pszPath, &dwFourCC) == kProbeOk) {
        builder.AddStream(POMREL_STREAM_KIND_AUDIO, POMREL_STREAM_CODE_AUDIO,
                          offsetof(MediaStreamInfo, AudioFormat), audioFormat, sizeof(audioFormat), dwFourCC);
        double dAudio = FormatDuration(audioFormat);
        if (dAudio > dLongest) dLongest = dAudio;  // NaN leaves it
    }

    if (builder.pProgram != NULL) builder.pProgram->dDuration = dLongest;
    if (builder.pDescription != NULL) builder.pDescription->dDuration = dLongest;
    return builder.pDescription;
}
