/*
 * Supplies the Windows Media variant of the audio decoder filter: the base class gets its name and
 * class id, and the tag test limits which formats it takes.
 */
#include "WmaDecoderFilter.h"

#include "ffmpeg/StreamTypes.h"

#include <pomrel_system_filters.h>

HRESULT CWmaDecoderFilter::Create(IBaseFilter** ppFilter)
{
    CWmaDecoderFilter* pFilter = new (std::nothrow) CWmaDecoderFilter();
    if (!pFilter)
        return E_OUTOFMEMORY;
    // Held only across the query; after the release the caller's reference remains.
    pFilter->NonDelegatingAddRef();
    HRESULT hr = pFilter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    pFilter->NonDelegatingRelease();
    return hr;
}

CWmaDecoderFilter::CWmaDecoderFilter() : CAudioDecoderFilter(WTEXT("CWmaDecoderFilter"), CLSID_PomrelWmaDecoder) {}

bool CWmaDecoderFilter::TakesFormatTag(DWORD dwTag) const
{
    return pomrel::ffmpeg::IsWindowsMediaAudioTag(dwTag);
}
