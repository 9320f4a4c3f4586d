// Hands a newly made filter out as IBaseFilter, the one form the registry's
// factories use.
#pragma once

#include <windows.h>
#include <dshow.h>

// pFilter: the new object (NULL when it could not be allocated); hrMade: what
// its constructor reported. On success *ppFilter holds the only reference;
// otherwise the object is gone and the failure is returned.
template <class Filter>
HRESULT HandOutFilter(Filter* pFilter, HRESULT hrMade, IBaseFilter** ppFilter) {
    if (!pFilter) return E_OUTOFMEMORY;
    pFilter->NonDelegatingAddRef();
    HRESULT hr = hrMade;
    if (SUCCEEDED(hr))
        hr = pFilter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    pFilter->NonDelegatingRelease();
    return hr;
}
