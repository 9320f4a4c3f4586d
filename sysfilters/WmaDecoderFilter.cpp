#include "WmaDecoderFilter.h"

#include "FilterCreation.h"

#include "ffmpeg/StreamTypes.h"

#include <pomrel_system_filters.h>

HRESULT CWmaDecoderFilter::Create(IBaseFilter** ppFilter) {
    return HandOutFilter(new (std::nothrow) CWmaDecoderFilter(), S_OK, ppFilter);
}

CWmaDecoderFilter::CWmaDecoderFilter()
    : CAudioDecoderFilter(WTEXT("CWmaDecoderFilter"), CLSID_PomrelWmaDecoder) {}

bool CWmaDecoderFilter::TakesFormatTag(DWORD dwTag) const {
    return pomrel::ffmpeg::IsWindowsMediaAudioTag(dwTag);
}
