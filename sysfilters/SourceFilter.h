// CSourceFilter: the layer's source/splitter over libavformat.
//
// IFileSourceFilter::Load opens the file (the content decides, not the name)
// and makes one output pin per audio and video stream it can describe. One
// streaming thread reads the packets in file order and delivers each to its
// stream's pin when that pin is connected. Seeking (IMediaSeeking on any pin)
// flushes downstream, positions the demuxer at the key frame before the
// target (before it by a preroll where a lossy audio stream is connected, so
// that its decoder can rebuild its state), and starts a new segment at the
// target: samples are stamped from the segment start, and those that end
// before it are marked as preroll.
//
// Streaming from stopped starts at the last position set (0 when none) and
// gives what a first play from there gives: at 0 the file is opened again and
// the decoders start their codecs afresh (see README.md).
//
// Registered twice: under the layer's own class ID for every file except ASF,
// and under the Windows Media reader's class ID for ASF files.
//
// Threads: one reading thread runs the demuxer and queues each packet for its
// pin; each connected pin delivers from its queue on its own thread
// (CSourceOutputPin), so that streams do not wait for each other downstream.
// A single connected stream on two CPUs or fewer is delivered by the reading
// thread itself (SpareCpuForReading).
//
// Locks: m_csFilter is the filter lock (state, connections). m_mutex guards
// the reading thread's control flags and the position; the threads take no
// other lock of this filter. m_csSeek serialises positioning calls. Deliver is
// never called with m_mutex held.
#pragma once

#include "ffmpeg/Demuxer.h"

#include <kit.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSourceOutputPin;

class CSourceFilter : public CBaseFilter, public IFileSourceFilter {
  public:
    static HRESULT Create(REFCLSID clsid, IBaseFilter** ppFilter);

    CSourceFilter(REFCLSID clsid, HRESULT* phr);
    ~CSourceFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSourceFilter. Load: once per filter; VFW_E_UNKNOWN_FILE_TYPE when
    // FFmpeg cannot read the file or no stream can be described.
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // CBaseFilter
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    // Pause from stopped starts the streaming thread at the last position set
    // (0 at first); Stop ends it.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;

    // For the pins' IMediaSeeking.
    DWORD Capabilities() const;
    LONGLONG Duration() const;  // -1 when not known
    // Where the data of the current segment starts: the last position set, 0
    // when none. Renderers answer with the sample they rendered last and ask
    // upstream only when they have rendered nothing since a start or a seek,
    // when this is the answer. The packets delivered are not the position:
    // they run ahead of what a decoder downstream has rendered, by as many as
    // it holds, and by how far the threads got.
    LONGLONG CurrentPosition();
    LONGLONG StopPosition();
    // pCurrent NULL leaves the position; pStop NULL leaves the stop.
    // E_NOTIMPL for a new position when the file cannot seek.
    HRESULT SetPositions(const LONGLONG* pCurrent, const LONGLONG* pStop);

    // TRUE while a seek flushes or the filter stops (a failed Deliver is then expected).
    bool IsFlushingOrStopping();

  private:
    void StartThread();
    void StopThread();
    void ThreadMain();
    void QueueEndOfStreamToAll(std::vector<bool>* pDone);
    // Whether the CPUs this thread may run on leave one for reading ahead.
    static bool SpareCpuForReading();
    // Back to the start by opening the file again. A file that has changed
    // under the same name so that a pin's stream is gone or has another type
    // leaves the demuxer closed: reading fails and the end of stream follows.
    void RewindDemuxer();
    // How far before a seek target the connected streams need reading from.
    LONGLONG ConnectedPreroll();

    CCritSec m_csFilter;
    std::mutex m_csSeek;
    pomrel::ffmpeg::CDemuxer m_demuxer;
    std::u16string m_path;
    LONGLONG m_llDuration = -1;  // set by Load
    DWORD m_dwCapabilities = 0;  // set by Load
    std::vector<std::unique_ptr<CSourceOutputPin>> m_pins;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    bool m_bThreadRunning = false;
    bool m_bStopRequest = false;
    bool m_bFlushRequest = false;  // a seek is flushing: the thread parks
    bool m_bAtEnd = false;         // end of stream delivered: the thread parks
    bool m_bIdle = false;          // the thread is parked
    bool m_bSeekPending = true;
    LONGLONG m_rtSeek = 0;        // the last position set: where the next segment starts
    bool m_bDemuxerUsed = false;  // streaming thread only
    LONGLONG m_rtStop = -1;       // -1: the end of the file
};
