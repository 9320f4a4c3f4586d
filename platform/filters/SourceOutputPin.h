// CSourceOutputPin: one output pin of CSourceFilter per audio or video stream.
//
// Offers the one media type that the stream maps to, delivers the stream's
// packets as samples (on the source's streaming thread) and answers
// IMediaSeeking for the whole filter: every pin seeks the same demuxer.
#pragma once

#include "FilterInterfaces.h"
#include "ffmpeg/StreamTypes.h"

#include <kit.h>

class CSourceFilter;

class CSourceOutputPin : public CBaseOutputPin, public IMediaSeeking, public ISourcePacket {
public:
    CSourceOutputPin(CSourceFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName, int iStream,
                     const pomrel::ffmpeg::StreamType& type);
    ~CSourceOutputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBasePin
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // CBaseOutputPin
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    // IMediaSeeking: media time only; positions are the filter's.
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // ISourcePacket
    const AVPacket* STDMETHODCALLTYPE PacketOf(IMediaSample* pSample) override;

    // Streaming thread: one packet as one sample, times relative to the
    // segment. pbHaveTime FALSE sends no times. The result of Deliver.
    HRESULT DeliverPacket(const AVPacket* pPacket, bool bHaveTime, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop,
                          bool bPreroll);
    // The next sample delivered carries the discontinuity flag (new segment).
    void SetDiscontinuity() { m_bDiscontinuity = true; }

    int StreamIndex() const { return m_iStream; }
    bool IsVideo() const { return IsEqualGUID(m_type.majortype, MEDIATYPE_Video) != 0; }
    // Nominal length of one picture (0 unknown); for samples without a duration.
    REFERENCE_TIME FrameDuration() const;

private:
    CSourceFilter* m_pSource;
    const int m_iStream;
    CMediaType m_type;
    bool m_bDiscontinuity = true;
    // The sample inside Deliver and its packet (streaming thread only).
    IMediaSample* m_pDelivering = nullptr;
    const AVPacket* m_pDeliveringPacket = nullptr;
};
