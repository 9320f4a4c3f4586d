/*
 * Narrows the general audio decoder filter to Windows Media format tags and leaves the rest to the
 * base class.
 */
#include "WmaDecoderFilter.h"

#include "FilterCreation.h"

#include "ffmpeg/StreamTypes.h"

#include <pomrel_system_filters.h>

HRESULT CWmaDecoderFilter::Create(IBaseFilter** ppFilter) {
    return HandOutFilter(new (std::nothrow) CWmaDecoderFilter(), S_OK, ppFilter);
}

CWmaDecoderFilter::CWmaDecoderFilter()
    : CAudioDecoderFilter(WTEXT("CWmaDecoderFilter"), CLSID_PomrelWmaDecoder) {}

bool CWmaDecoderFilter::TakesSubtype(REFGUID subtype) const {
    DWORD dwTag = 0;
    // The order matters: dwTag is tested only once TagFromGuid has succeeded, so a subtype without
    // a tag is refused.
    return pomrel::ffmpeg::TagFromGuid(subtype, &dwTag) && pomrel::ffmpeg::IsWindowsMediaAudioTag(dwTag);
}
