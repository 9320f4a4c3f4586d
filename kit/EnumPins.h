// CEnumPins: IEnumPins over a CBaseFilter's pins. Holds a reference on the
// filter; fails with VFW_E_ENUM_OUT_OF_SYNC once the filter's pin set changes.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "Unknown.h"

class CBaseFilter;

class CEnumPins : public CUnknown, public IEnumPins {
  public:
    // pToCopy: an enumerator whose position is taken over (Clone), or NULL.
    CEnumPins(CBaseFilter* pFilter, const CEnumPins* pToCopy);
    ~CEnumPins() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IEnumPins
    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

  private:
    BOOL AreWeOutOfSync() const;

    CBaseFilter* m_pFilter;
    int m_Position;
    LONG m_Version;
};
