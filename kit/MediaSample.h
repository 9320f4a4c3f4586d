// CMediaSample: IMediaSample2 over a buffer of its allocator. When the last
// reference goes the sample returns to the allocator instead of being deleted.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>

class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
  public:
    CMediaSample(LPCWSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, BYTE* pBuffer = NULL,
                 LONG length = 0);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // At zero: the sample's properties are cleared and it goes back to its allocator.
    STDMETHODIMP_(ULONG) Release() override;

    // IMediaSample
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG lLen) override;
    // S_FALSE and NULL when the type did not change; on S_OK the caller owns a
    // copy (DeleteMediaType).
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    // Keeps a copy and flags the sample as a type change; NULL clears it.
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // IMediaSample2
    // The AM_SAMPLE2_PROPERTIES (its first cbProperties bytes); pMediaType points
    // into the sample and stays the sample's.
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

    // The allocator points the sample at its memory.
    HRESULT SetPointer(BYTE* pBuffer, LONG cBytes);

  protected:
    friend class CBaseAllocator;
    friend class CMemAllocator;

    // Properties back to those of a fresh sample; frees the media type.
    void ResetProperties();

    DWORD m_dwFlags = 0;  // AM_SAMPLE_* bits
    DWORD m_dwTypeSpecificFlags = 0;
    BYTE* m_pBuffer;
    LONG m_lActual = 0;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONGLONG m_MediaEnd = 0;
    BOOL m_bMediaTimeValid = FALSE;
    AM_MEDIA_TYPE* m_pMediaType = NULL;
    DWORD m_dwStreamId = 0;
    std::atomic<LONG> m_cRef{0};
};
