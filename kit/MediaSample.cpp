/*
 * Carries one buffer through the filter graph together with its times, flags and an optional new
 * media type. Most on/off properties are bits in m_dwFlags, and those bits decide whether the
 * stored times and type count as present; the media time has its own valid flag. The single
 * setters and the bulk SetProperties write the same fields, so either route can be mixed with the
 * other. When the last reference goes, the properties are cleared first and the object is then
 * handed to its allocator for reuse. Apart from the reference count, nothing here is locked, so
 * one holder at a time should change a sample.
 */
#include "MediaSample.h"

#include <cstddef>
#include <cstring>

#include "BaseAllocator.h"
#include "LiveObjects.h"
#include "MediaType.h"

CMediaSample::CMediaSample(LPCWSTR /*pName*/, CBaseAllocator* pAllocator, HRESULT* phr, BYTE* pBuffer,
                           LONG length)
    : m_pBuffer(pBuffer), m_cbBuffer(length), m_pAllocator(pAllocator) {
    // A negative length is only reported through phr. Construction still completes, so the live
    // count below stays balanced with the destructor.
    if (length < 0 && phr != NULL) *phr = VFW_E_BUFFER_OVERFLOW;
    KitTrackObject(+1);
}

// Frees the attached type but not m_pBuffer, which belongs to whoever supplied it.
CMediaSample::~CMediaSample() {
    if (m_pMediaType != NULL) DeleteMediaType(m_pMediaType);
    KitTrackObject(-1);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IMediaSample) || IsEqualGUID(riid, IID_IMediaSample2) ||
        IsEqualGUID(riid, IID_IUnknown)) {
        *ppv = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

// The count starts at 0, not 1, so the first AddRef is what makes a sample owned.
STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CMediaSample::Release() {
    // The result is kept in a local because the object may be deleted or already in use again by
    // the time the method returns. No member may be touched after the hand-over below.
    LONG cRef = --m_cRef;
    if (cRef == 0) {
        // This must come before ReleaseBuffer: once the allocator has the sample, another thread
        // may receive it, and it would see the old flags or lose its new ones.
        ResetProperties();
        if (m_pAllocator != NULL) {
            m_pAllocator->ReleaseBuffer(this);
        } else {
            delete this;
        }
    }
    return static_cast<ULONG>(cRef);
}

// The stored start and end values are left as they are, since clearing the flag bits is enough to
// make GetTime refuse them. The data length goes back to the full buffer size, not to 0.
void CMediaSample::ResetProperties() {
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_bMediaTimeValid = FALSE;
    m_dwStreamId = 0;
    m_lActual = m_cbBuffer;
    if (m_pMediaType != NULL) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = NULL;
    }
}

// Only borrows the memory; the sample does not free it. The data length is set to the whole
// buffer, so a length set earlier is lost.
HRESULT CMediaSample::SetPointer(BYTE* pBuffer, LONG cBytes) {
    if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = pBuffer;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    if (ppBuffer == NULL) return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    // The missing time is reported before the pointers are checked, so a sample without a time
    // gives this error even for NULL arguments.
    if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    if (pTimeStart == NULL || pTimeEnd == NULL) return E_POINTER;
    *pTimeStart = m_Start;
    if (m_dwFlags & AM_SAMPLE_STOPVALID) {
        *pTimeEnd = m_End;
        return S_OK;
    }
    // Only a start time: the documented answer is the start + 1 and VFW_S_NO_STOP_TIME.
    *pTimeEnd = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
}

// A NULL start removes both times, whatever pTimeEnd holds. A start without an end clears the stop
// bit, so an end from an earlier call cannot be returned with the new start.
STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == NULL) {
        m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= AM_SAMPLE_TIMEVALID;
    if (pTimeEnd != NULL) {
        m_End = *pTimeEnd;
        m_dwFlags |= AM_SAMPLE_STOPVALID;
    } else {
        m_dwFlags &= ~AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    if (bIsSyncPoint) {
        m_dwFlags |= AM_SAMPLE_SPLICEPOINT;
    } else {
        m_dwFlags &= ~AM_SAMPLE_SPLICEPOINT;
    }
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
    if (bIsPreroll) {
        m_dwFlags |= AM_SAMPLE_PREROLL;
    } else {
        m_dwFlags &= ~AM_SAMPLE_PREROLL;
    }
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG lLen) {
    // Zero and the exact buffer size are both accepted. With a buffer of 100 bytes, 100 passes,
    // while 101 and -1 are refused and leave the old length in place.
    if (lLen < 0 || lLen > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = lLen;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (ppMediaType == NULL) return E_POINTER;
    if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) || m_pMediaType == NULL) {
        *ppMediaType = NULL;
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType != NULL ? S_OK : E_OUTOFMEMORY;
}

// The old type is freed first, so when the copy fails the sample is left with no type and the flag
// off. The flag is set only while a copy is held.
STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    if (m_pMediaType != NULL) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = NULL;
    }
    if (pMediaType == NULL) {
        m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (m_pMediaType == NULL) {
        m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() {
    return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    if (bDiscontinuity) {
        m_dwFlags |= AM_SAMPLE_DATADISCONTINUITY;
    } else {
        m_dwFlags &= ~AM_SAMPLE_DATADISCONTINUITY;
    }
    return S_OK;
}

// Media times are separate from the stream times of GetTime and have no bit in m_dwFlags. Unlike
// GetTime, both ends are needed here, as SetMediaTime takes them only as a pair.
STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == NULL || pTimeEnd == NULL) return E_POINTER;
    if (!m_bMediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == NULL) {
        m_bMediaTimeValid = FALSE;
        return S_OK;
    }
    if (pTimeEnd == NULL) return E_POINTER;
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_bMediaTimeValid = TRUE;
    return S_OK;
}

// Fills a complete structure and copies out just the part the caller has room for, so a short
// buffer is not overrun. cbData tells how many bytes were written. The times are copied even when
// unset, so the caller must check dwSampleFlags before using them.
STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
    if (cbProperties == 0) return S_OK;
    if (pbProperties == NULL) return E_POINTER;
    AM_SAMPLE2_PROPERTIES props;
    std::memset(&props, 0, sizeof(props));
    props.cbData = cbProperties < sizeof(props) ? cbProperties : static_cast<DWORD>(sizeof(props));
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    props.dwSampleFlags = m_dwFlags;
    props.lActual = m_lActual;
    props.tStart = m_Start;
    props.tStop = m_End;
    props.dwStreamId = m_dwStreamId;
    props.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : NULL;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    std::memcpy(pbProperties, &props, props.cbData);
    return S_OK;
}

// Accepts a shortened structure: a field is applied when cbProperties reaches beyond its offset.
// For example, lActual is at offset 12 and tStart at 16, so a size of 16 applies everything up to
// lActual and leaves the times and stream id alone. cbData inside the structure is not consulted.
STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
    if (cbProperties == 0) return S_OK;
    if (pbProperties == NULL) return E_POINTER;
    AM_SAMPLE2_PROPERTIES props;
    std::memset(&props, 0, sizeof(props));
    std::memcpy(&props, pbProperties, cbProperties < sizeof(props) ? cbProperties : sizeof(props));
    if (cbProperties > offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags)) {
        // The type is taken only when the incoming flags announce it. Without the bit, pMediaType
        // is ignored and a type already attached stays.
        if (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
            HRESULT hr = SetMediaType(props.pMediaType);
            if (FAILED(hr)) return hr;
        }
    }
    if (cbProperties > offsetof(AM_SAMPLE2_PROPERTIES, lActual)) {
        if (props.lActual < 0 || props.lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    }
    if (cbProperties > offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags))
        m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    // The type-changed bit comes from the sample, not from the caller, because SetMediaType has
    // already set it to match the type really held. Taking the caller's bit could claim a type
    // that is NULL.
    if (cbProperties > offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags))
        m_dwFlags = (props.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED) | (m_dwFlags & AM_SAMPLE_TYPECHANGED);
    if (cbProperties > offsetof(AM_SAMPLE2_PROPERTIES, lActual)) m_lActual = props.lActual;
    if (cbProperties > offsetof(AM_SAMPLE2_PROPERTIES, tStart)) m_Start = props.tStart;
    if (cbProperties > offsetof(AM_SAMPLE2_PROPERTIES, tStop)) m_End = props.tStop;
    if (cbProperties > offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId)) m_dwStreamId = props.dwStreamId;
    return S_OK;
}
