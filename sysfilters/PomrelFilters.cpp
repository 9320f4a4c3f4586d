// The exports of libpomrel_filters.so that the platform library's registry
// entries call (sysfilters/loader/SystemFilterRegistry.cpp).
#include <initguid.h>
#include "FilterInterfaces.h"
#include <pomrel_system_filters.h>

#include "AudioDecoderFilter.h"
#include "AudioRendererFilter.h"
#include "SourceFilter.h"
#include "VideoDecoderFilter.h"
#include "VideoRendererFilter.h"
#include "WmaDecoderFilter.h"

#include <mutex>

namespace {

// FFmpeg's messages about files it cannot read are not the layer's to print.
void QuietFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

}  // namespace

#define POMREL_FILTERS_EXPORT extern "C" __attribute__((visibility("default")))

// One reference in *ppFilter; REGDB_E_CLASSNOTREG for another class ID.
POMREL_FILTERS_EXPORT HRESULT PomrelFiltersCreate(REFCLSID clsid, IBaseFilter** ppFilter) {
    if (!ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    QuietFfmpeg();
    if (IsEqualGUID(clsid, CLSID_PomrelFileSource) || IsEqualGUID(clsid, CLSID_PomrelWmReader))
        return CSourceFilter::Create(clsid, ppFilter);
    if (IsEqualGUID(clsid, CLSID_PomrelVideoDecoder)) return CVideoDecoderFilter::Create(ppFilter);
    if (IsEqualGUID(clsid, CLSID_PomrelAudioDecoder)) return CAudioDecoderFilter::Create(ppFilter);
    if (IsEqualGUID(clsid, CLSID_PomrelWmaDecoder)) return CWmaDecoderFilter::Create(ppFilter);
    if (IsEqualGUID(clsid, CLSID_PomrelVideoRenderer)) return CVideoRendererFilter::Create(ppFilter);
    if (IsEqualGUID(clsid, CLSID_PomrelAudioRenderer)) return CAudioRendererFilter::Create(ppFilter);
    return REGDB_E_CLASSNOTREG;
}

// 0: FFmpeg cannot read the file; 1: it can; 2: it can and it is ASF.
POMREL_FILTERS_EXPORT int PomrelFiltersProbe(const char* pszUtf8Path) {
    QuietFfmpeg();
    bool bAsf = false;
    if (!pszUtf8Path || !pomrel::ffmpeg::ProbeFile(pszUtf8Path, &bAsf)) return 0;
    return bAsf ? 2 : 1;
}
