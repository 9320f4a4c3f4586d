#include "SourceFilter.h"

#include "SourceOutputPin.h"

#include <pomrel_system_filters.h>

#include <sched.h>

#include <algorithm>
#include <cstring>

using pomrel::ffmpeg::StreamType;

namespace {

std::string Utf8(const std::u16string& s) {
    std::string out;
    int cb =
        WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    if (cb > 0) {
        out.resize(cb);
        WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &out[0], cb, nullptr, nullptr);
    }
    return out;
}

// How far before a seek target the reading starts for a stream whose codec
// carries state from frame to frame (the overlap of lossy audio codecs, the
// MP3 bit reservoir, Opus's prediction), so that the decoder is in the state
// of a play from the start when the target comes; the decoder drops what lies
// before it. Lossless audio (PCM, FLAC, ALAC) decodes each frame on its own.
// Half a second is some twenty frames of any of those codecs; Opus's state
// takes the longest to settle: after 80 ms, the figure the Opus standard
// gives, and even after 0.25 s, its sound still differed by one step here
// and there from a play from the start.
constexpr LONGLONG kLossyAudioPreroll = 5000000;

LONGLONG SeekPreroll(const AVStream* pStream) {
    if (!pStream || pStream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return 0;
    const AVCodecDescriptor* pCodec = avcodec_descriptor_get(pStream->codecpar->codec_id);
    return pCodec && (pCodec->props & AV_CODEC_PROP_LOSSY) ? kLossyAudioPreroll : 0;
}

}  // namespace

HRESULT CSourceFilter::Create(REFCLSID clsid, IBaseFilter** ppFilter) {
    HRESULT hr = S_OK;
    CSourceFilter* pFilter = new (std::nothrow) CSourceFilter(clsid, &hr);
    if (!pFilter) return E_OUTOFMEMORY;
    pFilter->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = pFilter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    pFilter->NonDelegatingRelease();
    return hr;
}

CSourceFilter::CSourceFilter(REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(WTEXT("CSourceFilter"), nullptr, &m_csFilter, clsid, phr) {}

CSourceFilter::~CSourceFilter() {
    StopThread();
    m_demuxer.CloseForReopen();
}

STDMETHODIMP CSourceFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (IsEqualGUID(riid, IID_IFileSourceFilter))
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------------------
// IFileSourceFilter

STDMETHODIMP CSourceFilter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* /*pmt*/) {
    if (!pszFileName) return E_POINTER;
    CAutoLock lock(&m_csFilter);
    if (m_demuxer.IsOpen()) return E_UNEXPECTED;
    std::u16string path = pszFileName;
    if (m_demuxer.Open(Utf8(path)) < 0) return VFW_E_UNKNOWN_FILE_TYPE;
    // ASF belongs to the reader's class ID, everything else to ours.
    if (m_demuxer.IsAsf() != (IsEqualGUID(m_clsid, CLSID_PomrelWmReader) != 0)) {
        m_demuxer.Close();
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    int cVideo = 0, cAudio = 0;
    for (unsigned i = 0; i < m_demuxer.StreamCount(); ++i) {
        StreamType type;
        if (!pomrel::ffmpeg::DescribeStream(m_demuxer.Stream(i), &type)) continue;
        bool bVideo = IsEqualGUID(type.majortype, MEDIATYPE_Video) != 0;
        int n = bVideo ? ++cVideo : ++cAudio;
        std::u16string name = bVideo ? u"Video" : u"Audio";
        if (n > 1) name += u" " + std::u16string(1, static_cast<char16_t>(u'0' + (n % 10)));
        HRESULT hr = S_OK;
        m_pins.emplace_back(
            new CSourceOutputPin(this, &m_csFilter, &hr, name.c_str(), static_cast<int>(i), type));
        const AVStream* pStream = m_demuxer.Stream(i);
        m_pins.back()->SetTiming(
            m_demuxer.StreamStart(i),
            av_rescale_q_rnd(1, pStream->time_base, pomrel::ffmpeg::kRefTimeBase, AV_ROUND_UP),
            pStream->time_base.num, pStream->time_base.den, SeekPreroll(pStream));
        if (FAILED(hr)) {
            m_pins.clear();
            m_demuxer.Close();
            return hr;
        }
    }
    if (m_pins.empty()) {
        m_demuxer.Close();
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    m_path = path;
    // Kept, so that positioning calls never touch the demuxer that the
    // reading thread uses.
    m_llDuration = m_demuxer.Duration();
    m_dwCapabilities = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos;
    if (m_llDuration > 0) m_dwCapabilities |= AM_SEEKING_CanGetDuration;
    if (m_demuxer.CanSeek())
        m_dwCapabilities |=
            AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards;
    IncrementPinVersion();
    return S_OK;
}

STDMETHODIMP CSourceFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    if (!ppszFileName) return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *ppszFileName = nullptr;
    if (pmt) std::memset(pmt, 0, sizeof(*pmt));
    if (m_path.empty()) return E_FAIL;
    size_t cb = (m_path.size() + 1) * sizeof(WCHAR);
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(cb));
    if (!*ppszFileName) return E_OUTOFMEMORY;
    std::memcpy(*ppszFileName, m_path.c_str(), cb);
    if (pmt) {
        pmt->majortype = MEDIATYPE_Stream;
        pmt->subtype = GUID_NULL;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// CBaseFilter

int CSourceFilter::GetPinCount() { return static_cast<int>(m_pins.size()); }

CBasePin* CSourceFilter::GetPin(int n) { return n >= 0 && n < GetPinCount() ? m_pins[n].get() : nullptr; }

STDMETHODIMP CSourceFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    bool bWasStopped = m_State == State_Stopped;
    HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && bWasStopped) StartThread();
    return hr;
}

STDMETHODIMP CSourceFilter::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopRequest = true;
        m_cv.notify_all();
    }
    for (auto& pin : m_pins) pin->StopQueue();
    // Decommitting the allocators releases a thread waiting for a buffer.
    HRESULT hr = CBaseFilter::Stop();
    StopThread();
    return hr;
}

// ---------------------------------------------------------------------------
// Positions

DWORD CSourceFilter::Capabilities() const { return m_dwCapabilities; }

LONGLONG CSourceFilter::Duration() const { return m_llDuration; }

LONGLONG CSourceFilter::CurrentPosition() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rtSeek;
}

LONGLONG CSourceFilter::StopPosition() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rtStop >= 0) return m_rtStop;
    return std::max<LONGLONG>(m_llDuration, 0);
}

HRESULT CSourceFilter::SetPositions(const LONGLONG* pCurrent, const LONGLONG* pStop) {
    std::lock_guard<std::mutex> seekLock(m_csSeek);
    if (pCurrent && !(m_dwCapabilities & AM_SEEKING_CanSeekAbsolute)) return E_NOTIMPL;
    bool bRunning = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (pStop) m_rtStop = *pStop < 0 ? -1 : *pStop;
        if (!pCurrent) return S_OK;  // a new stop applies from the next packet on
        m_rtSeek = *pCurrent;
        m_bSeekPending = true;
        bRunning = m_bThreadRunning;
        if (bRunning) {
            m_bFlushRequest = true;
            m_cv.notify_all();
        }
    }
    if (!bRunning) return S_OK;  // the thread starts there
    // The queues refuse and drop packets, so the reading thread parks; the
    // flush downstream gives back the buffers and returns from the Receive
    // calls that delivery threads may be blocked in.
    for (auto& pin : m_pins) {
        if (pin->IsConnected()) {
            pin->BeginFlushQueue();
            pin->DeliverBeginFlush();
        }
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_bIdle || !m_bThreadRunning; });
    }
    for (auto& pin : m_pins) {
        if (pin->IsConnected()) {
            pin->WaitDeliveryIdle();
            pin->DeliverEndFlush();
            pin->EndFlushQueue();
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFlushRequest = false;
    m_bAtEnd = false;
    m_cv.notify_all();
    return S_OK;
}

// ---------------------------------------------------------------------------
// Streaming thread

void CSourceFilter::StartThread() {
    StopThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStopRequest = false;
    m_bFlushRequest = false;
    m_bAtEnd = false;
    m_bIdle = false;
    m_bSeekPending = true;  // restart at the last position set
    m_bThreadRunning = true;
    size_t cConnected = 0;
    for (auto& pin : m_pins) cConnected += pin->IsConnected() ? 1 : 0;
    const bool bPinThreads = cConnected > 1 || SpareCpuForReading();
    for (auto& pin : m_pins) {
        if (pin->IsConnected()) pin->StartDelivery(bPinThreads);
    }
    m_thread = std::thread(&CSourceFilter::ThreadMain, this);
}

// Reading ahead on a thread of its own pays where a CPU is left over for it
// beside the decoding thread and the host's. On two CPUs or fewer it only
// takes turns with the decoder (an MP3 or AAC decode ran 5 to 15 % faster
// on two CPUs without it, 5 % slower on four): a single stream is then
// delivered, and decoded, on the reading thread as it is read. Several
// streams always keep their queues, so that one renderer holding a sample
// does not stop the others.
bool CSourceFilter::SpareCpuForReading() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 2;
}

void CSourceFilter::StopThread() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopRequest = true;
        m_cv.notify_all();
    }
    for (auto& pin : m_pins) pin->StopQueue();
    if (m_thread.joinable()) m_thread.join();
    for (auto& pin : m_pins) pin->StopDelivery();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bThreadRunning = false;
}

bool CSourceFilter::IsFlushingOrStopping() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bFlushRequest || m_bStopRequest;
}

LONGLONG CSourceFilter::ConnectedPreroll() {
    LONGLONG rtPreroll = 0;
    for (size_t i = 0; i < m_pins.size(); ++i)
        if (m_pins[i]->IsConnected()) rtPreroll = std::max(rtPreroll, m_pins[i]->SeekLead());
    return rtPreroll;
}

void CSourceFilter::QueueEndOfStreamToAll(std::vector<bool>* pDone) {
    CPacketQueue::Item eos;
    eos.kind = CPacketQueue::Kind::EndOfStream;
    for (size_t i = 0; i < m_pins.size(); ++i) {
        if (!(*pDone)[i] && m_pins[i]->IsConnected()) m_pins[i]->Queue(eos);
        (*pDone)[i] = true;
    }
}

void CSourceFilter::RewindDemuxer() {
    if (m_demuxer.Rewind() < 0) return;  // closed
    for (const auto& pin : m_pins) {
        StreamType type;
        const AVStream* pStream = m_demuxer.Stream(static_cast<unsigned>(pin->StreamIndex()));
        if (!pStream || !pomrel::ffmpeg::DescribeStream(pStream, &type) || !pin->Carries(type)) {
            m_demuxer.Close();
            return;
        }
    }
}

void CSourceFilter::ThreadMain() {
    AVPacket* pkt = av_packet_alloc();
    // Packets back from the pins, emptied here and used again, so that
    // allocating and freeing them stays on this thread.
    std::vector<AVPacket*> shells;
    // The pins' streams are those of the file that Load opened; the file open
    // now may have fewer (it is opened again at each start from 0).
    std::vector<int> pinOfStream;
    for (size_t i = 0; i < m_pins.size(); ++i) {
        const size_t iStream = static_cast<size_t>(m_pins[i]->StreamIndex());
        if (iStream >= pinOfStream.size()) pinOfStream.resize(iStream + 1, -1);
        pinOfStream[iStream] = static_cast<int>(i);
    }
    // Where the file's stamps start again midway, the streams delivered tell
    // how they follow on (connections do not change while the thread runs).
    std::vector<bool> followed(pinOfStream.size(), false);
    for (size_t i = 0; i < m_pins.size(); ++i)
        if (m_pins[i]->IsConnected()) followed[static_cast<size_t>(m_pins[i]->StreamIndex())] = true;
    m_demuxer.FollowStreams(std::move(followed));
    std::vector<bool> done(m_pins.size(), false);
    // Sound pins that have passed a packet that ends after the segment start.
    std::vector<bool> started(m_pins.size(), false);
    LONGLONG rtSegment = 0;

    for (;;) {
        bool bNewSegment = false;
        LONGLONG rtStop = -1;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_bStopRequest && (m_bFlushRequest || m_bAtEnd)) {
                m_bIdle = true;
                m_cv.notify_all();
                m_cv.wait(lock, [this] { return m_bStopRequest || (!m_bFlushRequest && !m_bAtEnd); });
                m_bIdle = false;
            }
            if (m_bStopRequest) break;
            if (m_bSeekPending) {
                m_bSeekPending = false;
                rtSegment = m_rtSeek;
                bNewSegment = true;
            }
            rtStop = m_rtStop;
        }
        if (bNewSegment) {
            // The first segment at 0 reads the file from where it opens;
            // seeking there would skip packets that some containers put
            // before the first key frame.
            // The start is reached by opening the file again: a seek there
            // loses what some containers give only at the start (Opus and
            // AAC encoder delay).
            if (rtSegment > 0)  // a failure leaves the position: the data still comes
                m_demuxer.Seek(std::max<LONGLONG>(rtSegment - ConnectedPreroll(), 0));
            else if (m_bDemuxerUsed)
                RewindDemuxer();
            m_bDemuxerUsed = true;
            CPacketQueue::Item segment;
            segment.kind = CPacketQueue::Kind::NewSegment;
            segment.rtStart = rtSegment;
            segment.rtStop = rtStop >= 0 ? rtStop : std::max<LONGLONG>(m_llDuration, 0);
            for (size_t i = 0; i < m_pins.size(); ++i) {
                done[i] = false;
                started[i] = false;
                if (m_pins[i]->IsConnected()) m_pins[i]->Queue(segment);
            }
        }

        int err = m_demuxer.ReadPacket(pkt);
        if (err < 0) {
            if (err == AVERROR(EAGAIN)) continue;
            QueueEndOfStreamToAll(&done);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bAtEnd = true;
            continue;
        }
        int iPin = pkt->stream_index >= 0 && pkt->stream_index < static_cast<int>(pinOfStream.size())
                       ? pinOfStream[pkt->stream_index]
                       : -1;
        if (iPin < 0 || done[iPin] || !m_pins[iPin]->IsConnected()) {
            av_packet_unref(pkt);
            continue;
        }
        CSourceOutputPin* pPin = m_pins[iPin].get();
        LONGLONG rtPacket = m_demuxer.PacketTime(pkt);
        CPacketQueue::Item item;
        item.bHaveTime = rtPacket != AV_NOPTS_VALUE;
        REFERENCE_TIME rtDuration = m_demuxer.PacketDuration(pkt);
        if (rtDuration <= 0) rtDuration = pPin->FrameDuration();
        if (!pPin->IsVideo() && rtDuration > 0) pPin->NotePacketLength(rtDuration);
        item.rtStart = item.bHaveTime ? rtPacket - rtSegment : 0;
        const LONGLONG rtDecode = m_demuxer.PacketDecodeTime(pkt);
        item.bHaveDecodeTime = rtDecode != AV_NOPTS_VALUE;
        item.rtDecode = item.bHaveDecodeTime ? rtDecode - rtSegment : 0;
        item.rtStop = item.rtStart + (rtDuration > 0 ? rtDuration : 1);
        item.bPreroll = item.bHaveTime && (rtDuration > 0 ? item.rtStop <= 0 : item.rtStart < 0);
        if (!pPin->IsVideo()) {
            if (started[iPin]) {
                // Sound stamped back behind the segment start once the segment
                // is under way is where the file's stamps start again (a
                // chained Ogg, joined recordings): it follows on, not preroll.
                item.bPreroll = false;
            } else if (item.bHaveTime && item.rtStop <= -pPin->Preroll()) {
                // Sound that ends before the decoder's preroll (where a seek had
                // to start further back) is of no use downstream.
                av_packet_unref(pkt);
                continue;
            }
            started[iPin] = started[iPin] || (item.bHaveTime && item.rtStop > 0);
        }
        if (item.bHaveTime && rtStop >= 0 && rtPacket >= rtStop) {
            // Past the stop position: this stream has ended.
            CPacketQueue::Item eos;
            eos.kind = CPacketQueue::Kind::EndOfStream;
            pPin->Queue(eos);
            done[iPin] = true;
            av_packet_unref(pkt);
        } else {
            if (!shells.empty()) {
                item.pPacket = shells.back();
                shells.pop_back();
            } else {
                item.pPacket = av_packet_alloc();
            }
            if (item.pPacket)
                av_packet_move_ref(item.pPacket, pkt);
            else
                av_packet_unref(pkt);
            const size_t cShells = shells.size();
            if (item.pPacket) pPin->Queue(item, &shells);  // refused while flushing: the loop parks next
            for (size_t i = cShells; i < shells.size(); ++i) av_packet_unref(shells[i]);
        }
        bool bAllDone = true;
        for (size_t i = 0; i < m_pins.size(); ++i)
            bAllDone = bAllDone && (done[i] || !m_pins[i]->IsConnected());
        if (bAllDone) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bAtEnd = true;
        }
    }
    av_packet_free(&pkt);
    for (AVPacket*& pShell : shells) av_packet_free(&pShell);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bThreadRunning = false;
    m_cv.notify_all();
}
