// CWmaDecoderFilter: the Windows Media audio decoder of the layer (WMA 1, 2,
// Pro, Lossless, Voice format tags only). Registered at load and by the
// regsvr32 request for wmadmod.dll; tests can take it away.
#pragma once

#include "AudioDecoderFilter.h"

class CWmaDecoderFilter : public CAudioDecoderFilter {
  public:
    static HRESULT Create(IBaseFilter** ppFilter);

  protected:
    CWmaDecoderFilter();
    // CAudioDecoderFilter
    bool TakesSubtype(REFGUID subtype) const override;
};
