// CSourceOutputPin: one output pin of CSourceFilter per audio or video stream.
//
// Offers the one media type that the stream maps to and answers IMediaSeeking
// for the whole filter (every pin seeks the same demuxer). While the filter
// streams, a connected pin has a delivery thread that takes what the reading
// thread queued for it (packets, segments, end of stream) and delivers it
// downstream, so that one pin blocked downstream (a paused renderer holding
// its sample) does not starve the others.
#pragma once

#include "FilterInterfaces.h"
#include "PacketQueue.h"
#include "ffmpeg/StreamTypes.h"

#include <kit.h>

#include <algorithm>
#include <thread>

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
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // ISourcePacket
    const AVPacket* STDMETHODCALLTYPE PacketOf(IMediaSample* pSample) override;
    REFERENCE_TIME STDMETHODCALLTYPE StreamStart() override { return m_rtStreamStart; }
    REFERENCE_TIME STDMETHODCALLTYPE StampStep() override { return m_rtStampStep; }
    BOOL STDMETHODCALLTYPE StampsNameEverySample(int nRate) override {
        return nRate > 0 && m_llBaseNum > 0 && m_llBaseDen % (m_llBaseNum * nRate) == 0;
    }

    // Set by the filter's Load: where the stream starts (AV_NOPTS_VALUE when
    // not known), the step of its stamps (and that step exactly, as the
    // seconds llBaseNum / llBaseDen), and how far before a seek target its
    // decoder needs data.
    void SetTiming(REFERENCE_TIME rtStreamStart, REFERENCE_TIME rtStampStep, int64_t llBaseNum,
                   int64_t llBaseDen, REFERENCE_TIME rtPreroll) {
        m_rtStreamStart = rtStreamStart;
        m_rtStampStep = rtStampStep;
        m_llBaseNum = llBaseNum;
        m_llBaseDen = llBaseDen;
        m_rtPreroll = rtPreroll;
    }
    REFERENCE_TIME Preroll() const { return m_rtPreroll; }
    // How far before a seek target the reading starts for this stream: the
    // preroll, and for sound in long packets at least its longest packet yet
    // (up to 2 s). A file can store a long packet of sound before the picture
    // that the seek lands on though it lasts beyond it, as GXF does its PCM
    // of 0.68 s; a seek there would pass over the packet that holds the
    // target. What ends before the preroll is still dropped.
    REFERENCE_TIME SeekLead() const { return std::max(m_rtPreroll, m_rtLongestPacket); }
    // A sound packet's length, on the reading thread. Packets of 0.2 s or
    // less are not counted: where a seek lands on the packet grid (WAV), a
    // lead that grew with the packets read so far would move that grid, and
    // the same target would give other blocks after than before.
    void NotePacketLength(REFERENCE_TIME rtLength) {
        if (rtLength <= kLongPacket) return;
        m_rtLongestPacket = std::max(m_rtLongestPacket, std::min<REFERENCE_TIME>(rtLength, 20000000));
    }
    BOOL STDMETHODCALLTYPE DecodeTimeOf(IMediaSample* pSample, REFERENCE_TIME* prtDecode,
                                        BOOL* pbStartIsPresentation) override;

    // Delivery thread: started when the filter starts streaming, for a
    // connected pin; stopped (joined) when it stops. Without a thread of its
    // own (bOwnThread FALSE: the filter's only connected pin) the reading
    // thread delivers each item itself as it hands it over.
    void StartDelivery(bool bOwnThread);
    void StopDelivery();
    // Reading thread: hands over an item; FALSE (item freed) while flushing or
    // stopped. Packets that delivery is done with are appended to *pSpent.
    bool Queue(CPacketQueue::Item item, std::vector<AVPacket*>* pSpent = nullptr) {
        return m_bOwnThread ? m_queue.Push(item, pSpent) : DeliverNow(&item, pSpent);
    }
    // Seek: drop the queue and refuse items / wait until the delivery thread
    // is out of Deliver (downstream flushing) / accept items again.
    void BeginFlushQueue() { m_queue.BeginFlush(); }
    void WaitDeliveryIdle() { m_queue.WaitIdle(); }
    void EndFlushQueue() { m_queue.EndFlush(); }
    // Releases the reading thread from a full queue for good.
    void StopQueue() { m_queue.Stop(); }

    int StreamIndex() const { return m_iStream; }
    // TRUE when the stream still has the type this pin offers (a file opened again).
    bool Carries(const pomrel::ffmpeg::StreamType& type) const {
        return pomrel::ffmpeg::IsSameStream(type, &m_type);
    }
    bool IsVideo() const { return IsEqualGUID(m_type.majortype, MEDIATYPE_Video) != 0; }
    // Nominal length of one picture (0 unknown); for samples without a duration.
    REFERENCE_TIME FrameDuration() const;

  private:
    void DeliveryMain();
    // Delivers one item downstream (on whichever thread delivers).
    void Handle(const CPacketQueue::Item& item);
    bool DeliverNow(CPacketQueue::Item* pItem, std::vector<AVPacket*>* pSpent);
    // One packet as one sample, times relative to the segment (none when
    // bHaveTime is FALSE). The result of Deliver.
    HRESULT DeliverPacket(const CPacketQueue::Item& item);
    // Uncompressed sound stamped in steps longer than a sample (milliseconds
    // in Matroska and FLV): the times of a packet of cFrames sample frames,
    // given by its stamp, put on its first sample. A packet whose stamp is
    // within a step of where the last one ended follows on from it; the
    // first one after a jump goes onto the grid of the packets from the
    // stream's start (the largest common divisor of their sizes, the first
    // one's included), when its stamp lies within a step of that.
    void PlacePcm(int64_t cFrames, REFERENCE_TIME* prtStart, REFERENCE_TIME* prtStop);
    // The time of the sample at byte cb of a long PCM packet whose first
    // sample is nPacket, counted from the file's start; relative to the segment.
    REFERENCE_TIME PcmBlockTime(int64_t nPacket, LONG cb) const;

    CSourceFilter* m_pSource;
    const int m_iStream;
    const LONG m_cbPcmFrame;  // bytes of one sample frame of uncompressed audio, else 0
    CMediaType m_type;
    REFERENCE_TIME m_rtStreamStart = 0;
    REFERENCE_TIME m_rtStampStep = 0;
    int64_t m_llBaseNum = 0;
    int64_t m_llBaseDen = 1;
    REFERENCE_TIME m_rtPreroll = 0;
    // A sound packet longer than this (0.2 s) is a long one: it goes out in
    // blocks, and a seek reads that far ahead of its target.
    static constexpr REFERENCE_TIME kLongPacket = 2000000;
    REFERENCE_TIME m_rtLongestPacket = 0;  // of the long packets; reading thread only
    CPacketQueue m_queue;
    std::thread m_thread;
    bool m_bOwnThread = true;  // set while stopped
    // Delivery thread only:
    bool m_bDiscontinuity = true;
    bool m_bEndSent = false;  // end of stream delivered in this segment
    // Uncompressed sound's sample positions in the file (see PlacePcm):
    int m_nPcmRate = 0;              // samples per second; 0 for other streams
    bool m_bPcmBlocks = false;       // PCM, delivered in blocks of a tenth of a second
    bool m_bPcmUnderWay = false;     // sound of this segment has gone out
    REFERENCE_TIME m_rtSegment = 0;  // the segment start, a position in the file
    bool m_bPcmFromStart = false;    // the segment plays the stream from its start
    bool m_bPcmHaveNext = false;
    int64_t m_nPcmNext = 0;  // the sample after the last packet's
    int64_t m_nPcmGrid = 0;  // 0 or 1: no grid yet
    int64_t m_nPcmGridPhase = 0;
    int64_t m_cPcmGridCandidate = 0;  // the last packet's size, counted once one follows it
    // The sample inside Deliver and its packet.
    IMediaSample* m_pDelivering = nullptr;
    const AVPacket* m_pDeliveringPacket = nullptr;
    const CPacketQueue::Item* m_pDeliveringItem = nullptr;
};
