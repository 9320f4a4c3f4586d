// A configurable push source on the kit, for decoder tests on graphs that
// RenderFile builds with the system renderers: numbered YV12 pictures or PCM
// blocks from a streaming thread of its own, with or without a duration and
// absolute positioning. Registered in the layer's filter registry for one file
// extension while a TestPushSourceRegistration lives.
#pragma once

#include <kit.h>

#include <atomic>
#include <thread>

struct TestPushSourceOptions {
    bool bAudio = false;           // PCM blocks instead of pictures
    bool bNoDuration = false;      // GetDuration fails
    bool bNoAbsoluteSeek = false;  // no AM_SEEKING_CanSeekAbsolute; SetPositions fails
    int nSamples = 50;             // pictures (25 per second) or blocks (10 per second)
    // Pictures a second, nRateNum / nRateDen: picture n starts at n / rate
    // seconds, to the nearest 100 ns, and AvgTimePerFrame is one frame so.
    int nRateNum = 25, nRateDen = 1;
};

// Pictures: 16 x 8 YV12, every byte of picture n is n & 0xFF, 40 ms each (at
// the default rate).
// Blocks: 8 kHz mono 16-bit PCM, 1600 bytes (0.1 s) each, every 16-bit value
// of block n is n.
constexpr int kTestPictureWidth = 16;
constexpr int kTestPictureHeight = 8;
constexpr LONG kTestBlockBytes = 1600;
constexpr LONG kTestAvgBytesPerSec = 16000;

class CTestPushSource;

class CTestPushSourcePin : public CBaseOutputPin, public IMediaSeeking {
  public:
    CTestPushSourcePin(CTestPushSource* pFilter, CCritSec* pLock, HRESULT* phr);
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

    // IMediaSeeking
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
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  private:
    CTestPushSource* m_pSource;
};

class CTestPushSource : public CBaseFilter, public IFileSourceFilter {
  public:
    explicit CTestPushSource(const TestPushSourceOptions& options);
    ~CTestPushSource() override;
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pPin : NULL; }
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    const TestPushSourceOptions& Options() const { return m_options; }
    // Where sample n starts.
    REFERENCE_TIME StartOf(int n) const;
    REFERENCE_TIME Duration() const { return StartOf(m_options.nSamples); }
    // Moves the next sample to the one at rtPosition, flushing a running stream.
    HRESULT SeekTo(REFERENCE_TIME rtPosition);
    REFERENCE_TIME Position() const { return StartOf(m_nNext); }

  private:
    void StartThread();
    void StopThread();
    void ThreadMain();

    CCritSec m_csFilter;
    CCritSec m_csSeek;
    TestPushSourceOptions m_options;
    CTestPushSourcePin* m_pPin;
    std::thread m_thread;
    std::atomic<bool> m_bQuit{false};
    std::atomic<int> m_nNext{0};
    // The segment starts at the position sought, and the stamps count from
    // there: the sample that covers it starts before 0, as a file source's.
    REFERENCE_TIME m_rtSegment = 0;
};

// Registers the source for files ending in pszExtension (".pmtv", say) with
// the given options, for the object's lifetime.
class TestPushSourceRegistration {
  public:
    TestPushSourceRegistration(const char16_t* pszExtension, const TestPushSourceOptions& options);
    ~TestPushSourceRegistration();
};
