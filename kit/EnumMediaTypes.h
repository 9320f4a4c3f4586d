// CEnumMediaTypes: IEnumMediaTypes over a CBasePin's GetMediaType list. Every
// type handed out is task-allocated: the caller frees it with DeleteMediaType.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "Unknown.h"

class CBasePin;

class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
  public:
    // pToCopy: an enumerator whose position is taken over (Clone), or NULL.
    CEnumMediaTypes(CBasePin* pPin, const CEnumMediaTypes* pToCopy);
    ~CEnumMediaTypes() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IEnumMediaTypes
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

  private:
    BOOL AreWeOutOfSync() const;

    CBasePin* m_pPin;
    int m_Position;
    LONG m_Version;
};
