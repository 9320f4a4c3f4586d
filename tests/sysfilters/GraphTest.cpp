// Graphs that the layer's graph manager builds with the system filters, over
// the media that make_media.sh writes; references are the ffmpeg tool's own
// decode of each file.
#include "TestMedia.h"

#include <initguid.h>
#include "RenderedGraphTest.h"
#include <FilterInterfaces.h>
#include <pomrel_filter_registry.h>
#include <pomrel_layer.h>
#include <pomrel_system_filters.h>

#include <dshow.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using filters_test::MediaPath;
using filters_test::PinOf;
using filters_test::ReadFileBytes;

namespace {

// Each char becomes one UTF-16 unit by itself, with no UTF-8 decoding, so a path holding bytes
// above 0x7F would name another file.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());  // the test paths are ASCII
}

// The pointer is taken by reference and set to null, so a second call on it does nothing. TearDown
// counts on this when a test has already released m_pGraph itself.
template <class T>
void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// What a renderer rendered, in order.
struct Capture {
    // Callback holds this while it appends. Joined and most tests read the vectors without it,
    // which is sound only once the graph has been stopped.
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> samples;
    std::vector<REFERENCE_TIME> starts;
    size_t cbTotal = 0;
    // A static function, so that it fits a plain function pointer; pContext is the Capture that
    // Hook passed along. The bytes are copied, so nothing kept here points into the renderer's
    // buffer. The Capture has to outlive the playback, because the renderer keeps a bare pointer
    // to it.
    static void Callback(void* pContext, const BYTE* pData, LONG cb, REFERENCE_TIME rtStart, REFERENCE_TIME) {
        Capture* c = static_cast<Capture*>(pContext);
        std::lock_guard<std::mutex> lock(c->mutex);
        c->samples.emplace_back(pData, pData + cb);
        c->starts.push_back(rtStart);
        c->cbTotal += static_cast<size_t>(cb);
    }
    // Joins the samples in the order they were rendered, so that a comparison does not depend on
    // where the stream was cut into samples. It takes no lock: call it after playback has stopped.
    std::vector<uint8_t> Joined() {
        std::vector<uint8_t> all;
        for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
        return all;
    }
};

class GraphTest : public ::testing::Test {
  protected:
    // The count of live objects is taken once COM is up and before the test creates anything, so
    // that TearDown can demand exactly the same number back.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_lLiveBefore = PomrelLiveComObjects();
    }
    // The order matters: the graph goes first, since the filters it holds would otherwise be
    // counted as left alive, and COM is closed last. The WMA decoder's registration outlasts a
    // single graph, so it is switched on again here for whichever test follows one that turned it
    // off.
    void TearDown() override {
        SafeRelease(m_pGraph);
        EXPECT_EQ(m_lLiveBefore, PomrelLiveComObjects()) << "COM objects left alive";
        PomrelSetWmaDecoderRegistered(TRUE);
        CoUninitialize();
    }

    // Creates the graph in m_pGraph and renders the named media file with it. An earlier graph is
    // not released here, so a test that renders several files must release m_pGraph between them.
    // The result may be a success code other than S_OK, such as VFW_S_AUDIO_NOT_RENDERED, which is
    // why callers test it with SUCCEEDED.
    HRESULT Render(const std::string& name) {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      reinterpret_cast<void**>(&m_pGraph));
        if (FAILED(hr)) return hr;
        std::u16string path = Wide(MediaPath(name));
        return m_pGraph->RenderFile(path.c_str(), nullptr);
    }

    // Needs an existing graph. The classes come in the enumerator's order, with one entry per
    // filter, so two filters of one class give two entries.
    std::vector<CLSID> FilterClasses() {
        std::vector<CLSID> classes;
        IEnumFilters* pEnum = nullptr;
        if (FAILED(m_pGraph->EnumFilters(&pEnum))) return classes;
        IBaseFilter* pFilter = nullptr;
        // At the end Next answers S_FALSE, which ends the loop. Each filter it hands out carries a
        // reference that must be released in the same turn.
        while (pEnum->Next(1, &pFilter, nullptr) == S_OK) {
            // Zeroed first, so that a filter whose GetClassID fails shows up as an all-zero class
            // and not as stray memory.
            CLSID clsid{};
            pFilter->GetClassID(&clsid);
            classes.push_back(clsid);
            pFilter->Release();
        }
        pEnum->Release();
        return classes;
    }

    // The first filter of the graph answering riid (one reference), or NULL.
    template <class T>
    T* FindFilterInterface(REFIID riid) {
        IEnumFilters* pEnum = nullptr;
        T* pFound = nullptr;
        if (FAILED(m_pGraph->EnumFilters(&pEnum))) return nullptr;
        IBaseFilter* pFilter = nullptr;
        // pFound is tested before Next is called: the other way round, one more filter would be
        // fetched after the match and its reference never released.
        while (!pFound && pEnum->Next(1, &pFilter, nullptr) == S_OK) {
            // A failing QueryInterface leaves pFound null and the search goes on. A successful one
            // adds a reference of its own, so the interface stays valid after the filter's
            // reference is released on the next line.
            pFilter->QueryInterface(riid, reinterpret_cast<void**>(&pFound));
            pFilter->Release();
        }
        pEnum->Release();
        return pFound;
    }

    // Hooks a capture to the renderer answering riidRenderer (FALSE: none).
    bool Hook(REFIID riidRenderer, Capture* pCapture) {
        // The renderer is told by an interface it answers, IBasicVideo or IBasicAudio. The pointer
        // serves only as an IUnknown here, which every COM interface derives from. A false result
        // is an answer in its own right: Playback uses it to check that a file without pictures
        // has no video renderer.
        IUnknown* pRenderer = FindFilterInterface<IUnknown>(riidRenderer);
        if (!pRenderer) return false;
        IRenderedData* pData = nullptr;
        bool bOk = SUCCEEDED(pRenderer->QueryInterface(IID_IRenderedData, reinterpret_cast<void**>(&pData)));
        if (bOk) {
            pData->SetCallback(&Capture::Callback, pCapture);
            pData->Release();
        }
        pRenderer->Release();
        return bOk;
    }

    // Runs without a clock to the end; the event code (0 on time-out). A graph
    // already paused has had its clock taken away by the caller.
    LONG PlayToEnd(bool bAlreadyPaused = false) {
        // Runs the graph, waits for its completion event and stops it again. On return the graph
        // is stopped, so the captures can be read without their lock, and another call plays the
        // file from the start into the same captures.
        IMediaFilter* pMediaFilter = nullptr;
        IMediaControl* pControl = nullptr;
        IMediaEvent* pEvent = nullptr;
        m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter));
        m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl));
        m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&pEvent));
        LONG lCode = 0;
        if (pMediaFilter && pControl && pEvent) {
            // Without a clock the renderers do not wait for a sample's time, so a file plays as
            // fast as it decodes. For a paused graph the call is left out, as its clock was
            // removed while it was still stopped.
            if (!bAlreadyPaused) EXPECT_EQ(S_OK, pMediaFilter->SetSyncSource(nullptr));
            EXPECT_TRUE(SUCCEEDED(pControl->Run()));
            // A time-out after 60 seconds is a failing result and gives 0. EC_COMPLETE is 1, so a
            // caller comparing with it cannot take the one for the other.
            if (FAILED(pEvent->WaitForCompletion(60000, &lCode))) lCode = 0;
            pControl->Stop();
        }
        SafeRelease(pMediaFilter);
        SafeRelease(pControl);
        SafeRelease(pEvent);
        return lCode;
    }

    // Owns one reference. Tests that build several graphs in a loop release it at the end of each
    // turn, before the next CoCreateInstance writes over the pointer.
    IGraphBuilder* m_pGraph = nullptr;
    LONG m_lLiveBefore = 0;
};

// ---------------------------------------------------------------------------
// RenderFile and playback per format

struct PlayCase {
    const char* file;
    std::vector<CLSID> filters;  // the graph, in any order
    const char* videoRef;        // ffmpeg's 4:2:0 decode, compared byte for byte; or NULL
    size_t cbPicture;            // for pictures without a reference: bytes per picture
    const char* audioRef;        // ffmpeg's s16le decode, compared byte for byte; or NULL
    size_t cbAudio;              // for sound without a reference: bytes in all
};

// Lets gtest print the file name as the parameter's value; without it the struct would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const PlayCase& c) { return os << c.file; }

// In the table below the .asf and .wma files start at kReader and decode their sound with kWma;
// the other files start at kSource.
const CLSID kSource = CLSID_PomrelFileSource, kReader = CLSID_PomrelWmReader,
            kVDec = CLSID_PomrelVideoDecoder, kADec = CLSID_PomrelAudioDecoder, kWma = CLSID_PomrelWmaDecoder,
            kVR = CLSID_PomrelVideoRenderer, kAR = CLSID_PomrelAudioRenderer;

// The bytes of a WAV file's data chunk (24-bit files carry a longer,
// WAVE_FORMAT_EXTENSIBLE header).
std::vector<uint8_t> WavData(const std::string& name) {
    // Walks the RIFF chunks until it meets "data", so it does not depend on the length of the
    // header before it. A file without such a chunk gives an empty vector.
    std::vector<uint8_t> file = ReadFileBytes(MediaPath(name));
    // The first 12 bytes are "RIFF", the size and "WAVE"; the chunks follow, each with a 4-byte
    // name and a 4-byte size.
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        // The size is little-endian. The top byte is made unsigned before the shift, because 0x80
        // shifted by 24 does not fit a signed int.
        uint32_t cb = file[pos + 4] | file[pos + 5] << 8 | file[pos + 6] << 16 |
                      static_cast<uint32_t>(file[pos + 7]) << 24;
        // The end is held to the file's size, so a chunk that claims more than the file contains
        // yields what is there.
        if (std::memcmp(&file[pos], "data", 4) == 0)
            return std::vector<uint8_t>(file.begin() + pos + 8,
                                        file.begin() + std::min(file.size(), pos + 8 + cb));
        // Chunks are padded to an even length and the size does not count the pad byte: a chunk of
        // 5 bytes moves pos by 8 + 5 + 1 = 14.
        pos += 8 + cb + (cb & 1);
    }
    return {};
}

class Playback : public GraphTest, public ::testing::WithParamInterface<PlayCase> {};

// Checks a file in two steps: first which filters RenderFile chose, then what reached the
// renderers when the graph ran to its end.
TEST_P(Playback, BuildsTheGraphAndRendersWhatFfmpegDecodes) {
    const PlayCase& c = GetParam();
    ASSERT_TRUE(SUCCEEDED(Render(c.file)));

    // Both lists are sorted, so the order in which the graph lists its filters does not matter,
    // while a missing, extra or doubled filter still shows. CLSID has no less-than operator, so
    // the bytes are compared; any fixed order will do.
    std::vector<CLSID> got = FilterClasses(), want = c.filters;
    auto less = [](const CLSID& a, const CLSID& b) { return std::memcmp(&a, &b, sizeof(CLSID)) < 0; };
    std::sort(got.begin(), got.end(), less);
    std::sort(want.begin(), want.end(), less);
    // A fatal check, because the loop after it indexes both lists with the size of one.
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(IsEqualGUID(want[i], got[i])) << "filter " << i;

    Capture video, audio;
    bool bVideo = c.videoRef || c.cbPicture;
    bool bAudio = c.audioRef || c.cbAudio;
    // Compared with the expectation and not just required to be true: a file with sound alone must
    // have no video renderer, and the other way round.
    EXPECT_EQ(bVideo, Hook(IID_IBasicVideo, &video));
    EXPECT_EQ(bAudio, Hook(IID_IBasicAudio, &audio));
    EXPECT_EQ(EC_COMPLETE, PlayToEnd());

    if (c.videoRef) {
        std::vector<uint8_t> ref = ReadFileBytes(MediaPath(c.videoRef));
        // The number of pictures must match before the loop uses the index into the reference:
        // each one is kPictureBytes long there.
        ASSERT_EQ(ref.size() / filters_test::kPictureBytes, video.samples.size());
        for (size_t i = 0; i < video.samples.size(); ++i) {
            // The reference holds its planes as Y, U, V and the renderer gets Y, V, U, so the
            // chroma planes of the reference are exchanged before comparing. The check is fatal,
            // so one wrong picture does not lead to a report for every later one.
            ASSERT_EQ(filters_test::I420ToYV12(ref.data() + i * filters_test::kPictureBytes,
                                               filters_test::kWidth, filters_test::kHeight),
                      video.samples[i])
                << "picture " << i;
        }
    } else if (c.cbPicture) {
        EXPECT_EQ(50u, video.samples.size());  // 2 s at 25 per second
        // With no reference only the number of pictures and the size of each are checked, not
        // their content.
        for (auto& s : video.samples) ASSERT_EQ(c.cbPicture, s.size());
    }
    if (c.audioRef) {
        EXPECT_EQ(ReadFileBytes(MediaPath(c.audioRef)), audio.Joined());
    } else if (c.cbAudio) {
        // The count is checked apart from the content, so that a failure states two numbers; the
        // content check below reports only that the bytes differ, without printing them all.
        EXPECT_EQ(c.cbAudio, audio.cbTotal);
        EXPECT_TRUE(WavData(c.file) == audio.Joined()) << "the data chunk as stored";
    }
}

// Picture sizes are for 160 by 120. 4:2:0 has 19200 luma bytes and two chroma planes of 4800,
// together 28800; packed 4:2:2 takes 2 bytes a pixel, 38400; RGB24 takes 57600, its rows of 480
// bytes being a multiple of 4 and so needing no padding. Where the renderer takes the stored
// format itself, the expected list has no decoder, so one that RenderFile put in needlessly fails
// the case.
INSTANTIATE_TEST_SUITE_P(
    Files, Playback,
    ::testing::Values(
        PlayCase{"h264_aac.mp4", {kSource, kVDec, kVR, kADec, kAR}, "h264_aac.yuv", 0, "h264_aac.pcm", 0},
        PlayCase{"mpeg4_mp3.avi", {kSource, kVDec, kVR, kADec, kAR}, "mpeg4_mp3.yuv", 0, "mpeg4_mp3.pcm", 0},
        PlayCase{"vp9_opus.webm", {kSource, kVDec, kVR, kADec, kAR}, "vp9_opus.yuv", 0, "vp9_opus.pcm", 0},
        PlayCase{"wmv_wma.asf", {kReader, kVDec, kVR, kWma, kAR}, "wmv_wma.yuv", 0, "wmv_wma.pcm", 0},
        PlayCase{"wma.wma", {kReader, kWma, kAR}, nullptr, 0, "wma.pcm", 0},
        PlayCase{"mjpeg.avi", {kSource, kVDec, kVR}, "mjpeg.yuv", 0, nullptr, 0},
        PlayCase{"raw_y41p.avi", {kSource, kVDec, kVR}, "raw_y41p.yuv", 0, nullptr, 0},
        PlayCase{"raw_yv12.avi", {kSource, kVR}, nullptr, 160 * 120 * 3 / 2, nullptr, 0},
        PlayCase{"raw_yuy2.avi", {kSource, kVR}, nullptr, 160 * 120 * 2, nullptr, 0},
        PlayCase{"raw_uyvy.avi", {kSource, kVR}, nullptr, 160 * 120 * 2, nullptr, 0},
        PlayCase{"raw_rgb24.avi", {kSource, kVR}, nullptr, 160 * 120 * 3, nullptr, 0},
        PlayCase{"raw_rgb32.avi", {kSource, kVR}, nullptr, 160 * 120 * 4, nullptr, 0},
        PlayCase{"pcm8.wav", {kSource, kAR}, nullptr, 0, nullptr, 88200},
        PlayCase{"pcm16.wav", {kSource, kAR}, nullptr, 0, "pcm16.pcm", 0},
        PlayCase{"pcm24.wav", {kSource, kAR}, nullptr, 0, nullptr, 264600},
        PlayCase{"mp3.mp3", {kSource, kADec, kAR}, nullptr, 0, "mp3.pcm", 0},
        PlayCase{"aac_stereo.m4a", {kSource, kADec, kAR}, nullptr, 0, "aac_stereo.pcm", 0},
        PlayCase{"wma_stereo.wma", {kReader, kWma, kAR}, nullptr, 0, "wma_stereo.pcm", 0},
        // One stream alone, in containers whose demuxers have no private options.
        PlayCase{"one_vorbis.ogg", {kSource, kADec, kAR}, nullptr, 0, "one_vorbis.pcm", 0},
        PlayCase{"one_opus.opus", {kSource, kADec, kAR}, nullptr, 0, "one_opus.pcm", 0},
        PlayCase{"one_pcm.caf", {kSource, kAR}, nullptr, 0, "one_pcm.pcm", 0},
        // Codecs without a WAVE format tag, under the layer's own subtypes, and float PCM.
        PlayCase{"one_pcm.aiff", {kSource, kADec, kAR}, nullptr, 0, "one_pcm.pcm", 0},
        PlayCase{"one_wavpack.wv", {kSource, kADec, kAR}, nullptr, 0, "one_wavpack.pcm", 0},
        PlayCase{"pcm16be.au", {kSource, kADec, kAR}, nullptr, 0, "pcm16be.pcm", 0},
        PlayCase{"alac.m4a", {kSource, kADec, kAR}, nullptr, 0, "alac.pcm", 0},
        PlayCase{"flashsv2.flv", {kSource, kVDec, kVR}, nullptr, 160 * 120 * 3 / 2, nullptr, 0},
        // The renderer takes float as it is stored.
        PlayCase{"float32.wav", {kSource, kAR}, nullptr, 0, nullptr, 705600},
        PlayCase{"float64.wav", {kSource, kAR}, nullptr, 0, nullptr, 705600}));

// Float PCM, for a sink that takes integer PCM only (the module's grabber):
// the audio decoder gives ffmpeg's 16-bit conversion of it.
TEST_F(GraphTest, AudioDecoderTurnsFloatIntoSixteenBitPcm) {
    // The graph is put together by hand, because RenderFile joins the source of these files
    // straight to the renderer, as the table above expects, and the decoder would never be asked
    // to convert.
    for (const char* name : {"float32.wav", "float64.wav"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(&m_pGraph)));
        IBaseFilter* pSource = nullptr;
        ASSERT_EQ(S_OK, m_pGraph->AddSourceFilter(Wide(MediaPath(name)).c_str(), u"Source", &pSource));
        pomrel::FilterRegistration entry;
        ASSERT_TRUE(pomrel::FindRegisteredFilter(CLSID_PomrelAudioDecoder, &entry));
        IBaseFilter* pDecoder = nullptr;
        ASSERT_EQ(S_OK, pomrel::CreateRegisteredFilter(entry, &pDecoder));
        // Pins can be connected only between filters that are in the graph, so the decoder is
        // added before ConnectDirect. The source was added by AddSourceFilter.
        EXPECT_EQ(S_OK, m_pGraph->AddFilter(pDecoder, u"Audio Decoder"));
        IPin* pOut = PinOf(pSource, PINDIR_OUTPUT);
        IPin* pIn = PinOf(pDecoder, PINDIR_INPUT);
        IPin* pDecoded = PinOf(pDecoder, PINDIR_OUTPUT);
        ASSERT_TRUE(pOut && pIn && pDecoded);
        // ConnectDirect puts no other filter in between, so this shows that the decoder itself
        // accepts the float type the source offers. The null type leaves the choice of format to
        // the two pins.
        EXPECT_EQ(S_OK, m_pGraph->ConnectDirect(pOut, pIn, nullptr));
        // Only the part after the decoder is left to the graph manager, which finds the audio
        // renderer for the decoded pin.
        EXPECT_TRUE(SUCCEEDED(m_pGraph->Render(pDecoded)));
        // The graph holds its own references to the filters, so these can go before it runs; one
        // kept would show up in TearDown's count. The casts are needed because pins and filters
        // are different pointer types and the list needs a single one.
        for (IUnknown* p :
             {static_cast<IUnknown*>(pOut), static_cast<IUnknown*>(pIn), static_cast<IUnknown*>(pDecoded),
              static_cast<IUnknown*>(pDecoder), static_cast<IUnknown*>(pSource)})
            p->Release();
        Capture audio;
        ASSERT_TRUE(Hook(IID_IBasicAudio, &audio));
        EXPECT_EQ(EC_COMPLETE, PlayToEnd());
        // The reference has the same name with another extension: "float32.wav" is compared with
        // "float32.pcm".
        const std::string file = name;
        EXPECT_TRUE(ReadFileBytes(MediaPath(file.substr(0, file.rfind('.')) + ".pcm")) == audio.Joined())
            << audio.cbTotal << " bytes";
        // Needed before the next turn, which stores a new graph in the same pointer.
        SafeRelease(m_pGraph);
    }
}

// An odd picture size: the decoder's YV12 type states the picture's own width,
// and the planes lie at YV12's strides for it (luma w, chroma (w + 1) / 2),
// the layout a YV12 renderer and the grabber expect.
TEST_F(GraphTest, OddPictureSizeKeepsItsWidthAndEveryPixel) {
    ASSERT_TRUE(SUCCEEDED(Render("mjpeg_odd.avi")));
    // The chroma planes round up: (161 + 1) / 2 = 81 wide and (121 + 1) / 2 = 61 high. Rounding
    // down would lose the last column and row, and a stride raised to an even or aligned number
    // would shift each row after the first.
    const int w = 161, h = 121, cw = 81, ch = 61, stride = 161;
    IBasicVideo* pBasic = FindFilterInterface<IBasicVideo>(IID_IBasicVideo);
    ASSERT_TRUE(pBasic);
    LONG lWidth = 0, lHeight = 0;
    EXPECT_EQ(S_OK, pBasic->GetVideoSize(&lWidth, &lHeight));
    pBasic->Release();
    EXPECT_EQ(w, lWidth);
    EXPECT_EQ(h, lHeight);
    Capture video;
    ASSERT_TRUE(Hook(IID_IBasicVideo, &video));
    EXPECT_EQ(EC_COMPLETE, PlayToEnd());
    // The planes are packed without gaps: 161 * 121 = 19481 luma bytes and twice 81 * 61 = 4941 of
    // chroma make 29363 bytes a picture.
    const size_t cbRef = static_cast<size_t>(w) * h + 2 * cw * ch;
    std::vector<uint8_t> ref = ReadFileBytes(MediaPath("mjpeg_odd.yuv"));
    ASSERT_EQ(ref.size() / cbRef, video.samples.size());
    for (size_t i = 0; i < video.samples.size(); ++i) {
        const uint8_t* pRef = ref.data() + i * cbRef;
        const std::vector<uint8_t>& got = video.samples[i];
        // The exact size is required first, because the row comparisons below read up to the last
        // byte of the picture.
        ASSERT_EQ(cbRef, got.size());
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(0, std::memcmp(&got[y * stride], pRef + y * w, w)) << "Y row " << y;
        // In YV12 the V plane comes before U: V starts at byte 19481 and U at 19481 + 4941 =
        // 24422. The reference has them the other way round, which is why the two offsets into
        // pRef below are crossed.
        const uint8_t* pV = got.data() + stride * h;
        const uint8_t* pU = pV + cw * ch;
        for (int y = 0; y < ch; ++y) {
            ASSERT_EQ(0, std::memcmp(pU + y * cw, pRef + w * h + y * cw, cw)) << "U row " << y;
            ASSERT_EQ(0, std::memcmp(pV + y * cw, pRef + w * h + cw * ch + y * cw, cw)) << "V row " << y;
        }
    }
}

// ---------------------------------------------------------------------------
// Seeking

TEST_F(GraphTest, SeekDeliversFirstThePictureThatCoversTheTarget) {
    ASSERT_TRUE(SUCCEEDED(Render("h264_aac.mp4")));
    Capture video;
    ASSERT_TRUE(Hook(IID_IBasicVideo, &video));
    IMediaSeeking* pSeeking = nullptr;
    ASSERT_TRUE(SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking))));
    DWORD caps = 0;
    EXPECT_EQ(S_OK, pSeeking->GetCapabilities(&caps));
    EXPECT_TRUE(caps & AM_SEEKING_CanSeekAbsolute);
    LONGLONG llDuration = 0;
    // Times are in units of 100 ns, so dividing by 1e7 gives seconds.
    EXPECT_EQ(S_OK, pSeeking->GetDuration(&llDuration));
    EXPECT_NEAR(2.0, llDuration / 1e7, 0.1);
    // 1.3 s lies inside picture 32 (1.28 s to 1.32 s); the key frame before it is at 1 s.
    LONGLONG llTarget = 13000000;
    // The graph has not run yet, so this seeks while stopped;
    // SeekWhilePausedFlushesAndRestartsTheSegment does the same with samples already on their way.
    EXPECT_TRUE(SUCCEEDED(pSeeking->SetPositions(&llTarget, AM_SEEKING_AbsolutePositioning, nullptr,
                                                 AM_SEEKING_NoPositioning)));
    pSeeking->Release();
    EXPECT_EQ(EC_COMPLETE, PlayToEnd());

    std::vector<uint8_t> ref = ReadFileBytes(MediaPath("h264_aac.yuv"));
    // Pictures 32 to 49 remain, 18 in all. Decoding has to begin at the key frame, picture 25, so
    // seven more arriving here would mean that pictures 25 to 31 were rendered and not just
    // decoded.
    ASSERT_EQ(50u - 32u, video.samples.size());
    EXPECT_EQ(filters_test::I420ToYV12(ref.data() + 32 * filters_test::kPictureBytes, filters_test::kWidth,
                                       filters_test::kHeight),
              video.samples[0]);
    // Stamps restart from the segment start: the first picture starts at or before it.
    EXPECT_LE(video.starts[0], 0);
    // Picture 32 starts at 1.28 s and the segment at 1.3 s, so its stamp should be near -200000.
    // The bound is one picture's duration, 0.04 s: anything at or below it would belong to a
    // picture that ended before the target.
    EXPECT_GT(video.starts[0], -400000);
}

TEST_F(GraphTest, SeekWhilePausedFlushesAndRestartsTheSegment) {
    ASSERT_TRUE(SUCCEEDED(Render("h264_aac.mp4")));
    Capture video, audio;
    ASSERT_TRUE(Hook(IID_IBasicVideo, &video));
    ASSERT_TRUE(Hook(IID_IBasicAudio, &audio));
    IMediaFilter* pMediaFilter = nullptr;
    IMediaControl* pControl = nullptr;
    IMediaSeeking* pSeeking = nullptr;
    IMediaEvent* pEvent = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&pEvent)));
    // Done while the graph is still stopped, before Pause.
    EXPECT_EQ(S_OK, pMediaFilter->SetSyncSource(nullptr));
    // Paused, the streaming thread is held in the renderers with the first samples.
    EXPECT_TRUE(SUCCEEDED(pControl->Pause()));
    OAFilterState state = 0;
    // Pause may return before the change is complete; GetState waits up to 10 seconds for it. Only
    // then do the renderers hold samples of the old segment, which is what the seek has to get rid
    // of.
    EXPECT_EQ(S_OK, pControl->GetState(10000, &state));
    LONGLONG llTarget = 13000000;
    EXPECT_TRUE(SUCCEEDED(pSeeking->SetPositions(&llTarget, AM_SEEKING_AbsolutePositioning, nullptr,
                                                 AM_SEEKING_NoPositioning)));
    // The test runs the graph itself and does not call PlayToEnd, since it already has the
    // interfaces and has removed the clock.
    EXPECT_TRUE(SUCCEEDED(pControl->Run()));
    LONG lCode = 0;
    EXPECT_EQ(S_OK, pEvent->WaitForCompletion(60000, &lCode));
    EXPECT_EQ(EC_COMPLETE, lCode);
    pControl->Stop();
    pMediaFilter->Release();
    pControl->Release();
    pSeeking->Release();
    pEvent->Release();

    // Paused samples are not rendered, so what the renderers saw is the new segment.
    std::vector<uint8_t> ref = ReadFileBytes(MediaPath("h264_aac.yuv"));
    // A picture left over from before the seek would make the count larger than 18, or would stand
    // first in the list and fail the comparison that follows.
    ASSERT_EQ(50u - 32u, video.samples.size());
    EXPECT_EQ(filters_test::I420ToYV12(ref.data() + 32 * filters_test::kPictureBytes, filters_test::kWidth,
                                       filters_test::kHeight),
              video.samples[0]);
    ASSERT_FALSE(audio.starts.empty());
    EXPECT_LE(audio.starts[0], 0);
    // 1024 samples at 44100 a second last about 232200 units of 100 ns, just inside the bound. The
    // first frame may begin before the target, since sound is delivered in whole frames.
    EXPECT_GT(audio.starts[0], -240000);  // within one AAC frame (1024 samples at 44.1 kHz)
    // About 0.7 s of sound, 2 bytes a sample.
    EXPECT_NEAR(0.7 * 44100 * 2, static_cast<double>(audio.cbTotal), 2 * 2048);
}

// Until a renderer renders a sample of the new segment, the position is the
// seek target, however far the source has read ahead into the decoders (here:
// paused, with the first pictures of the segment decoded and held).
TEST_F(GraphTest, PositionStaysAtTheSeekTargetUntilSomethingIsRendered) {
    ASSERT_TRUE(SUCCEEDED(Render("h264_aac.mp4")));
    IMediaFilter* pMediaFilter = nullptr;
    IMediaControl* pControl = nullptr;
    IMediaSeeking* pSeeking = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking)));
    // Finds the source by its file interface; its pins are asked for their own position below,
    // apart from the graph's answer.
    IFileSourceFilter* pSource = FindFilterInterface<IFileSourceFilter>(IID_IFileSourceFilter);
    ASSERT_NE(nullptr, pSource);
    IBaseFilter* pSourceFilter = nullptr;
    ASSERT_EQ(S_OK, pSource->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pSourceFilter)));
    pSource->Release();
    IEnumPins* pPins = nullptr;
    ASSERT_EQ(S_OK, pSourceFilter->EnumPins(&pPins));
    std::vector<IMediaSeeking*> pinSeeking;
    // The pin is released in the loop's step, after the body has taken what it needs. A pin
    // without IMediaSeeking is passed over and does not end the loop.
    for (IPin* pPin = nullptr; pPins->Next(1, &pPin, nullptr) == S_OK; pPin->Release()) {
        IMediaSeeking* p = nullptr;
        if (SUCCEEDED(pPin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&p))))
            pinSeeking.push_back(p);
    }
    pPins->Release();
    pSourceFilter->Release();
    // One pin for the pictures and one for the sound; both must offer seeking for the checks below
    // to cover the whole source.
    ASSERT_EQ(2u, pinSeeking.size());

    EXPECT_EQ(S_OK, pMediaFilter->SetSyncSource(nullptr));
    // The start, a jump forward to 1.3 s and a jump back to 0.5 s. Each turn ends with Stop, so
    // each seek meets a stopped graph, and the pause after it fills the decoders afresh.
    for (LONGLONG llTarget : {0LL, 13000000LL, 5000000LL}) {
        SCOPED_TRACE(llTarget);
        EXPECT_TRUE(SUCCEEDED(pSeeking->SetPositions(&llTarget, AM_SEEKING_AbsolutePositioning, nullptr,
                                                     AM_SEEKING_NoPositioning)));
        EXPECT_TRUE(SUCCEEDED(pControl->Pause()));
        OAFilterState state = 0;
        EXPECT_EQ(S_OK, pControl->GetState(10000, &state));  // the renderers hold their cue samples
        EXPECT_EQ(State_Paused, state);
        // Set to a value that is none of the targets, so a call that reports success without
        // writing a position fails the comparison, for target 0 as well.
        LONGLONG llNow = -1;
        EXPECT_EQ(S_OK, pSeeking->GetCurrentPosition(&llNow));
        EXPECT_EQ(llTarget, llNow);
        for (IMediaSeeking* p : pinSeeking) {
            llNow = -1;
            EXPECT_EQ(S_OK, p->GetCurrentPosition(&llNow));
            EXPECT_EQ(llTarget, llNow) << "the source names where its segment starts";
        }
        pControl->Stop();
    }
    // These references were kept from the pin loop. They have to go before TearDown counts the
    // live objects.
    for (IMediaSeeking* p : pinSeeking) p->Release();
    pMediaFilter->Release();
    pControl->Release();
    pSeeking->Release();
}

// A seek back to the start while paused (what a player does after priming)
// gives the sound from the start again, encoder delay trimmed as at first.
class SeekToStart : public GraphTest, public ::testing::WithParamInterface<const char*> {};

// Pauses the graph so that the decoder takes its first packets, seeks to 0 and plays on. The
// result must equal the decode of a fresh start, so neither leftover decoder state nor a second
// treatment of the first samples may show in the sound.
TEST_P(SeekToStart, GivesFfmpegsDecodeAgain) {
    std::string file = GetParam();
    ASSERT_TRUE(SUCCEEDED(Render(file)));
    Capture audio;
    ASSERT_TRUE(Hook(IID_IBasicAudio, &audio));
    IMediaControl* pControl = nullptr;
    IMediaSeeking* pSeeking = nullptr;
    IMediaFilter* pMediaFilter = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter)));
    EXPECT_EQ(S_OK, pMediaFilter->SetSyncSource(nullptr));
    EXPECT_TRUE(SUCCEEDED(pControl->Pause()));
    OAFilterState state = 0;
    EXPECT_EQ(S_OK, pControl->GetState(10000, &state));
    LONGLONG llStart = 0;
    // Sent although the position is 0 already: the source has read ahead, so the seek still has to
    // flush what the filters hold.
    EXPECT_TRUE(SUCCEEDED(
        pSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)));
    pControl->Release();
    pSeeking->Release();
    pMediaFilter->Release();
    // The argument says that the graph is paused and has no clock. PlayToEnd then goes straight to
    // Run, without a stop that would hide the effect of the seek.
    EXPECT_EQ(EC_COMPLETE, PlayToEnd(true));
    std::string ref = file.substr(0, file.rfind('.')) + ".pcm";
    std::vector<uint8_t> want = ReadFileBytes(MediaPath(ref)), got = audio.Joined();
    // The size is compared first, because a difference in length, such as encoder delay left in,
    // says more than the plain yes or no of the next check.
    EXPECT_EQ(want.size(), got.size());
    EXPECT_TRUE(want == got);
    // On a mismatch the sound is kept for comparison by ear or by tool. The name keeps the old
    // extension, as in "seek_to_start_mp3.mp3.pcm", so two formats of one base name do not
    // overwrite each other.
    if (want != got)
        std::ofstream(std::string(POMREL_TEST_DATA_DIR) + "/seek_to_start_" + file + ".pcm", std::ios::binary)
            .write(reinterpret_cast<const char*>(got.data()), static_cast<std::streamsize>(got.size()));
}

// Stopped part-way and run again, the graph plays from the start again: the
// decoders start afresh, as the source does.
TEST_P(SeekToStart, RestartAfterAStopPartWayGivesFfmpegsDecodeAgain) {
    // Unlike the test above, this one leaves the paused state through Stop and not through a seek,
    // so the decoders must reset on stopping or starting without being told of a new position.
    std::string file = GetParam();
    ASSERT_TRUE(SUCCEEDED(Render(file)));
    // Two captures: first is attached while the graph is primed, and audio replaces it for the
    // full run, so that the comparison covers that run alone. Both live until the end of the test,
    // as the renderer may hold a pointer to either.
    Capture first, audio;
    ASSERT_TRUE(Hook(IID_IBasicAudio, &first));
    IMediaControl* pControl = nullptr;
    IMediaFilter* pMediaFilter = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter)));
    EXPECT_EQ(S_OK, pMediaFilter->SetSyncSource(nullptr));
    // Paused: the decoder has taken the first packets; then stopped.
    EXPECT_TRUE(SUCCEEDED(pControl->Pause()));
    OAFilterState state = 0;
    EXPECT_EQ(S_OK, pControl->GetState(10000, &state));
    EXPECT_TRUE(SUCCEEDED(pControl->Stop()));
    pControl->Release();
    pMediaFilter->Release();
    // The graph is stopped here, so no callback is under way while the renderer is given another
    // capture.
    ASSERT_TRUE(Hook(IID_IBasicAudio, &audio));
    EXPECT_EQ(EC_COMPLETE, PlayToEnd());
    std::string ref = file.substr(0, file.rfind('.')) + ".pcm";
    EXPECT_TRUE(ReadFileBytes(MediaPath(ref)) == audio.Joined());
}

// Each file runs through both SeekToStart tests, twelve cases in all. They cover both sources and
// sound with and without pictures beside it.
INSTANTIATE_TEST_SUITE_P(Files, SeekToStart,
                         ::testing::Values("aac_stereo.m4a", "vp9_opus.webm", "mp3.mp3", "h264_aac.mp4",
                                           "wma.wma", "wma_stereo.wma"));

TEST_F(GraphTest, StreamThatCannotSeekSaysSoAndStillPlays) {
    ASSERT_TRUE(SUCCEEDED(Render("streamed.mkv")));
    Capture video;
    ASSERT_TRUE(Hook(IID_IBasicVideo, &video));
    IMediaSeeking* pSeeking = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking)));
    // Preset with the very bit that must be absent, so the check passes only if GetCapabilities
    // clears it.
    DWORD caps = AM_SEEKING_CanSeekAbsolute;
    pSeeking->GetCapabilities(&caps);
    EXPECT_FALSE(caps & AM_SEEKING_CanSeekAbsolute);
    LONGLONG llTarget = 10000000;
    EXPECT_TRUE(FAILED(pSeeking->SetPositions(&llTarget, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning)));
    pSeeking->Release();
    // The refused seek must leave the graph usable and at its start: all 50 pictures still arrive.
    EXPECT_EQ(EC_COMPLETE, PlayToEnd());
    EXPECT_EQ(50u, video.samples.size());
}

TEST_F(GraphTest, PlaysAgainFromTheStartAfterStop) {
    ASSERT_TRUE(SUCCEEDED(Render("mpeg4_mp3.avi")));
    Capture video, audio;
    ASSERT_TRUE(Hook(IID_IBasicVideo, &video));
    ASSERT_TRUE(Hook(IID_IBasicAudio, &audio));
    // Both plays go into the same captures, as PlayToEnd stops the graph but does not clear them.
    // The totals below are therefore twice the reference.
    EXPECT_EQ(EC_COMPLETE, PlayToEnd());
    EXPECT_EQ(EC_COMPLETE, PlayToEnd());
    std::vector<uint8_t> ref = ReadFileBytes(MediaPath("mpeg4_mp3.yuv"));
    size_t cPictures = ref.size() / filters_test::kPictureBytes;
    ASSERT_EQ(2 * cPictures, video.samples.size());
    // Sample cPictures is the first picture of the second play, so equality with sample 0 shows
    // that it began at the start and not where the first had ended.
    EXPECT_EQ(video.samples[0], video.samples[cPictures]);
    EXPECT_EQ(2 * ReadFileBytes(MediaPath("mpeg4_mp3.pcm")).size(), audio.cbTotal);
}

TEST_F(GraphTest, StopWhileRunningOnTheClockReleasesEveryThread) {
    ASSERT_TRUE(SUCCEEDED(Render("h264_aac.mp4")));
    Capture video;
    ASSERT_TRUE(Hook(IID_IBasicVideo, &video));
    IMediaControl* pControl = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl)));
    // SetSyncSource is not called here, so the graph runs on its default clock and a renderer
    // thread may be waiting for a picture's time when Stop arrives. Stop has to wake it; otherwise
    // the test would hang.
    EXPECT_TRUE(SUCCEEDED(pControl->Run()));
    // At 25 pictures a second about 12 of the 50 are due by then, well below the limit checked at
    // the end.
    Sleep(500);
    EXPECT_TRUE(SUCCEEDED(pControl->Stop()));
    pControl->Release();
    // On the clock two seconds of pictures cannot all be out after half a second.
    std::lock_guard<std::mutex> lock(video.mutex);
    EXPECT_LT(video.samples.size(), 50u);
}

// ---------------------------------------------------------------------------
// A file that changes under the same name while the graph has it open

// Each start from 0 opens the file again. Rewritten as a file whose streams no
// longer match the pins (one audio stream where the video stream was), it
// plays as an empty stream, run after run; written back, it plays as before.
TEST_F(GraphTest, FileRewrittenBetweenRunsGivesNothingUntilItMatchesAgain) {
    namespace fs = std::filesystem;
    // A copy under a name of its own, so that rewriting it leaves the media shared with other
    // tests alone.
    const fs::path path = fs::path(POMREL_TEST_DATA_DIR) / "sysfilters_rewritten.mp4";
    // Copies over the same name. overwrite_existing is needed, as copy_file otherwise refuses a
    // target that is already there.
    const auto overwrite = [&path](const char* from) {
        fs::copy_file(MediaPath(from), path, fs::copy_options::overwrite_existing);
    };
    overwrite("h264_aac.mp4");
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph))));
    ASSERT_TRUE(SUCCEEDED(m_pGraph->RenderFile(Wide(path.string()).c_str(), nullptr)));
    Capture video, audio;
    ASSERT_TRUE(Hook(IID_IBasicVideo, &video));
    ASSERT_TRUE(Hook(IID_IBasicAudio, &audio));
    EXPECT_EQ(EC_COMPLETE, PlayToEnd());
    // The totals of the first run are the yardstick for all later ones, since the captures go on
    // counting.
    const size_t cPictures = video.samples.size(), cbSound = audio.cbTotal;
    EXPECT_EQ(50u, cPictures);
    EXPECT_EQ(ReadFileBytes(MediaPath("h264_aac.pcm")).size(), cbSound);

    overwrite("mp3.mp3");
    // Unchanged totals mean that nothing was rendered, yet EC_COMPLETE must still arrive: an empty
    // stream has to end like any other. The second turn shows that the first did not leave the
    // source in a state that works only once.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(EC_COMPLETE, PlayToEnd()) << "run " << run;
        EXPECT_EQ(cPictures, video.samples.size()) << "run " << run;
        EXPECT_EQ(cbSound, audio.cbTotal) << "run " << run;
    }

    overwrite("h264_aac.mp4");
    EXPECT_EQ(EC_COMPLETE, PlayToEnd());
    // Four runs have been made, but only the first and this last one added anything, hence twice
    // and not four times.
    EXPECT_EQ(2 * cPictures, video.samples.size());
    EXPECT_EQ(2 * cbSound, audio.cbTotal);
}

// A file deleted, or moved to another name, after RenderFile is still open:
// each start from 0 reads it again from its start, through the input already
// open, and gives all it gave the first time.
TEST_F(GraphTest, FileDeletedOrMovedAwayPlaysAgainFromTheStart) {
    namespace fs = std::filesystem;
    // The name has no extension, so the two formats copied to it cannot be told apart by name.
    const fs::path path = fs::path(POMREL_TEST_DATA_DIR) / "sysfilters_gone";
    const fs::path moved = fs::path(POMREL_TEST_DATA_DIR) / "sysfilters_gone_moved";
    for (const char* from : {"h264_aac.mp4", "one_vorbis.ogg"}) {
        for (const bool bMove : {false, true}) {
            SCOPED_TRACE(std::string(from) + (bMove ? ", moved away" : ", deleted"));
            fs::copy_file(MediaPath(from), path, fs::copy_options::overwrite_existing);
            ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                   IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph))));
            ASSERT_TRUE(SUCCEEDED(m_pGraph->RenderFile(Wide(path.string()).c_str(), nullptr)));
            Capture video, audio;
            // The result is ignored because one_vorbis.ogg has no pictures. Its capture stays
            // empty, and the later check of twice the pictures holds as 0 = 0.
            Hook(IID_IBasicVideo, &video);
            ASSERT_TRUE(Hook(IID_IBasicAudio, &audio));
            // Done after RenderFile and before the first run, so both plays take place without the
            // name they were opened under.
            if (bMove)
                fs::rename(path, moved);
            else
                fs::remove(path);
            EXPECT_EQ(EC_COMPLETE, PlayToEnd());
            // Copied now, because the second play adds to the same capture.
            const std::vector<uint8_t> firstSound = audio.Joined();
            const size_t cPictures = video.samples.size();
            EXPECT_FALSE(firstSound.empty());
            EXPECT_EQ(EC_COMPLETE, PlayToEnd());
            EXPECT_EQ(2 * cPictures, video.samples.size());
            EXPECT_EQ(2 * firstSound.size(), audio.cbTotal);
            const std::vector<uint8_t> both = audio.Joined();
            // The capture holds the two plays one after the other, so the second begins at
            // firstSound.size().
            EXPECT_TRUE(std::equal(firstSound.begin(), firstSound.end(), both.begin() + firstSound.size()))
                << "the second play's sound";
            SafeRelease(m_pGraph);
            // Does nothing after a turn that deleted the file: remove reports a missing file by
            // its result and does not throw.
            fs::remove(moved);
        }
    }
}

// A relative name with a colon after letters reads like "scheme:", but a file
// of that name is rendered as that file ("file:x.mp4" is not x.mp4 then);
// with no such file, "file:" names the file after it.
TEST_F(GraphTest, NamesWithAColonAreFilesWhereSuchAFileExists) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(POMREL_TEST_DATA_DIR) / "sysfilters_colon_names";
    fs::create_directories(dir);
    // The names under test have to be relative, so the test moves into a directory of its own. The
    // current directory belongs to the whole process and must be put back before other tests run.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    // This file has pictures and mp3.mp3 has none, so the presence of a video renderer tells which
    // of the two was opened.
    fs::copy_file(MediaPath("h264_aac.mp4"), "x.mp4", fs::copy_options::overwrite_existing);
    struct NameCase {
        const char* pszName;
        const char* pszContent;  // empty: no file of that name
        bool bVideo;
    };
    // The last two cases use the same name and must stay in this order: the second creates
    // "file:x.mp4" and gets its sound, the third removes it and must then get the film x.mp4.
    for (const NameCase& c : {NameCase{"Re: take 2.mp4", "mp3.mp3", false},
                              NameCase{"file:x.mp4", "mp3.mp3", false}, NameCase{"file:x.mp4", "", true}}) {
        SCOPED_TRACE(std::string(c.pszName) + " holding " + (*c.pszContent ? c.pszContent : "nothing"));
        if (*c.pszContent)
            fs::copy_file(MediaPath(c.pszContent), c.pszName, fs::copy_options::overwrite_existing);
        else
            fs::remove(c.pszName);
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph))));
        EXPECT_TRUE(SUCCEEDED(m_pGraph->RenderFile(Wide(c.pszName).c_str(), nullptr)));
        IUnknown* pVideo = FindFilterInterface<IUnknown>(IID_IBasicVideo);
        EXPECT_EQ(c.bVideo, pVideo != nullptr);
        SafeRelease(pVideo);
        Capture audio;
        // Without an audio renderer nothing is played, cbTotal stays 0 and the check after this
        // one reports it.
        if (Hook(IID_IBasicAudio, &audio)) EXPECT_EQ(EC_COMPLETE, PlayToEnd());
        EXPECT_GT(audio.cbTotal, 0u);
        SafeRelease(m_pGraph);
    }
    // Goes back first, so that the directory being removed is no longer the current one.
    fs::current_path(before);
    fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// FIFOs and pipes: read once, as they come

// Writes a file into a FIFO or a pipe on a thread of its own.
class CPipeWriter {
  public:
    // Opening a FIFO for writing blocks until someone reads it, so the open is done on the thread
    // and not in the constructor. The strings are captured by value, because the thread may
    // outlast the arguments.
    CPipeWriter(const std::string& fifo, const std::string& from)
        : m_thread([fifo, from] {
              int fd = open(fifo.c_str(), O_WRONLY);  // waits for the reader
              if (fd >= 0) WriteAll(fd, from);
          }) {}
    // Takes over fd, which WriteAll closes; the caller must not close it as well.
    CPipeWriter(int fd, const std::string& from) : m_thread([fd, from] { WriteAll(fd, from); }) {}
    // Waits for the writing to end, so an object of this class must not be destroyed while its
    // FIFO has no reader and none is to come.
    ~CPipeWriter() { m_thread.join(); }

  private:
    static void WriteAll(int fd, const std::string& from) {
        std::vector<uint8_t> data = ReadFileBytes(from);
        // write may take fewer bytes than offered, so each turn goes on from where the last one
        // ended.
        for (size_t done = 0; done < data.size();) {
            ssize_t cb = write(fd, data.data() + done, data.size() - done);
            if (cb <= 0) break;  // the reader has gone
            done += static_cast<size_t>(cb);
        }
        // Closing the write end is what gives the reader its end of file.
        close(fd);
    }
    std::thread m_thread;
};

std::string MakeFifo(const char* name) {
    std::string path = std::string(POMREL_TEST_DATA_DIR) + "/" + name;
    // A FIFO left by an earlier run would make mkfifo fail, as it does not replace an existing
    // name.
    unlink(path.c_str());
    // EXPECT and not ASSERT, since gtest's fatal checks return without a value and this function
    // returns a string.
    EXPECT_EQ(0, mkfifo(path.c_str(), 0600)) << path;
    return path;
}

// Nobody writes: the source gives up after a bounded wait, as for a file it
// cannot read (before, the file test's open waited for ever).
TEST_F(GraphTest, FifoWithoutAWriterFailsToRenderInsteadOfWaiting) {
    const std::string fifo = MakeFifo("sysfilters_unfed.wav");
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&m_pGraph)));
    // RenderFile runs on another thread so that the test can stop waiting for it. launch::async
    // makes sure of a thread, where the default could put the call off until get. That thread
    // needs COM initialised for itself.
    std::future<HRESULT> render = std::async(std::launch::async, [this, &fifo] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        HRESULT hr = m_pGraph->RenderFile(Wide(fifo).c_str(), nullptr);
        CoUninitialize();
        return hr;
    });
    if (render.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Release the blocked open with a writer that writes nothing.
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // The open before this is non-blocking: it succeeds only if a reader is there and cannot
        // itself hang. Closing the descriptor at once leaves the reader with an empty stream, so
        // the get below can return and the test ends with a failure and not a hang.
        if (fd >= 0) close(fd);
        ADD_FAILURE() << "RenderFile still waits for a writer after 60 s";
    }
    EXPECT_TRUE(FAILED(render.get()));
    // A failed render must take back whatever filters it had added.
    EXPECT_TRUE(FilterClasses().empty());
}

// A FIFO that a writer feeds, and a pipe's /dev/fd/N (a shell's process
// substitution), render the whole file; played a second time (a graph primed
// and started over) they give it again from its start.
TEST_F(GraphTest, FedFifoAndPipeRenderTheWholeFileAndPlayAgain) {
    const std::vector<uint8_t> want = WavData("pcm16.wav");
    for (bool bFifo : {true, false}) {
        SCOPED_TRACE(bFifo ? "FIFO" : "pipe");
        std::unique_ptr<CPipeWriter> pWriter;
        std::string path;
        // -1 marks a descriptor that was not opened, so the FIFO turn skips the close at the end.
        int fds[2] = {-1, -1};
        if (bFifo) {
            path = MakeFifo("sysfilters_fed.wav");
            pWriter = std::make_unique<CPipeWriter>(path, MediaPath("pcm16.wav"));
        } else {
            ASSERT_EQ(0, pipe(fds));
            // The name stands for this process's own read end, so fds[0] must stay open until the
            // graph is done with it. The write end belongs to the writer from the next line on,
            // which is why only fds[0] is closed below.
            path = "/dev/fd/" + std::to_string(fds[0]);
            pWriter = std::make_unique<CPipeWriter>(fds[1], MediaPath("pcm16.wav"));
        }
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(&m_pGraph)));
        ASSERT_TRUE(SUCCEEDED(m_pGraph->RenderFile(Wide(path).c_str(), nullptr)));
        Capture audio;
        ASSERT_TRUE(Hook(IID_IBasicAudio, &audio));
        EXPECT_EQ(EC_COMPLETE, PlayToEnd());
        EXPECT_TRUE(want == audio.Joined()) << audio.cbTotal << " bytes";
        // The writer sends the file once, so the sound of this second play can only come from
        // bytes kept from the first reading.
        EXPECT_EQ(EC_COMPLETE, PlayToEnd());
        EXPECT_EQ(2 * want.size(), audio.cbTotal);
        SafeRelease(m_pGraph);
        pWriter.reset();
        if (fds[0] >= 0) close(fds[0]);
    }
}

// ---------------------------------------------------------------------------
// PCM in whole sample frames

// pcm16.wav (mono, 2-byte frames) with its header or its data chunk changed.
struct PcmVariant {
    const char* name;
    uint16_t wBlockAlign;  // written over the header's; 2 leaves it right
    size_t cbTail;         // bytes appended to the data chunk
};

std::ostream& operator<<(std::ostream& os, const PcmVariant& v) { return os << v.name; }

class PcmFrames : public GraphTest, public ::testing::WithParamInterface<PcmVariant> {};

// Every sample holds whole frames: a data chunk that ends inside a frame loses
// that partial frame (as ffmpeg's decode does), and a header whose block size
// holds no whole frame does not cut frames apart mid-stream.
TEST_P(PcmFrames, EverySampleCarriesWholeFrames) {
    const PcmVariant& v = GetParam();
    std::vector<uint8_t> file = ReadFileBytes(MediaPath("pcm16.wav"));
    const std::vector<uint8_t> data = WavData("pcm16.wav");
    // The fixed offsets below hold only for this layout: 12 bytes of RIFF header, 24 of format
    // chunk and 8 of data chunk header. They are 4 for the RIFF size, 32 for the block size and 40
    // for the data size.
    ASSERT_EQ(44u + data.size(), file.size()) << "a plain 44-byte header";
    // Writes a 32-bit number lowest byte first, as WAV files store it.
    auto put32 = [&file](size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(x >> (8 * i));
    };
    file[32] = static_cast<uint8_t>(v.wBlockAlign);
    file[33] = static_cast<uint8_t>(v.wBlockAlign >> 8);
    // The extra bytes must not turn up in the output: the comparison at the end is with the data
    // as it was before this line.
    file.insert(file.end(), v.cbTail, 0x5A);
    // Comes after the insert, because it needs the new length. The RIFF size leaves out the first
    // 8 bytes of the file.
    put32(4, static_cast<uint32_t>(file.size() - 8));
    put32(40, static_cast<uint32_t>(data.size() + v.cbTail));
    const std::string path = std::string(POMREL_TEST_DATA_DIR) + "/sysfilters_" + v.name + ".wav";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&m_pGraph)));
    ASSERT_TRUE(SUCCEEDED(m_pGraph->RenderFile(Wide(path).c_str(), nullptr)));
    Capture audio;
    ASSERT_TRUE(Hook(IID_IBasicAudio, &audio));
    EXPECT_EQ(EC_COMPLETE, PlayToEnd());
    // An odd length would mean that a 2-byte frame was split between two samples, which the
    // comparison of the joined bytes alone would not show.
    for (size_t i = 0; i < audio.samples.size(); ++i)
        ASSERT_EQ(0u, audio.samples[i].size() % 2) << "sample " << i;
    EXPECT_TRUE(data == audio.Joined()) << audio.cbTotal << " bytes of " << data.size();
}

// A block size of 3 is no multiple of the 2-byte frame: a cut after 3 bytes falls in the middle of
// the second frame. A block size of 0 gives nothing to divide by. The last variant joins a wrong
// block size with a partial frame at the end.
INSTANTIATE_TEST_SUITE_P(Files, PcmFrames,
                         ::testing::Values(PcmVariant{"partial_frame", 2, 1},
                                           PcmVariant{"block_align_3", 3, 0},
                                           PcmVariant{"block_align_0", 0, 0},
                                           PcmVariant{"block_align_3_partial", 3, 1}));

// ---------------------------------------------------------------------------
// Damaged files

TEST_F(GraphTest, DamagedFilesFailToRenderCleanly) {
    for (const char* name : {"truncated.mp4", "garbage.avi", "missing.avi"}) {
        EXPECT_TRUE(FAILED(Render(name))) << name;
        // The graph itself was created although RenderFile failed, so it must be released before
        // the next turn's Render stores another one.
        if (m_pGraph) {
            EXPECT_TRUE(FilterClasses().empty()) << name;
            SafeRelease(m_pGraph);
        }
        // Checked for each file as well as in TearDown, so that an object left alive is reported
        // with the name of the file that caused it.
        EXPECT_EQ(m_lLiveBefore, PomrelLiveComObjects()) << name;
    }
}

// ---------------------------------------------------------------------------
// Windows Media audio decoder registration

TEST_F(GraphTest, RegsvrRequestRegistersTheWmaDecoder) {
    // Switched off before the graph is built, as it is RenderFile that looks for a decoder.
    PomrelSetWmaDecoderRegistered(FALSE);
    ASSERT_FALSE(PomrelIsWmaDecoderRegistered());
    // Without it the film renders its pictures only.
    HRESULT hr = Render("wmv_wma.asf");
    // A success code: the pictures were connected and only the sound was left out, so the graph
    // stays in place for the second half of the test.
    EXPECT_EQ(VFW_S_AUDIO_NOT_RENDERED, hr);
    IBasicAudio* pAudio = FindFilterInterface<IBasicAudio>(IID_IBasicAudio);
    EXPECT_EQ(nullptr, pAudio);
    SafeRelease(pAudio);

    WCHAR szParams[MAX_PATH + 32];
    UINT cch = GetSystemDirectoryW(szParams, MAX_PATH);
    ASSERT_GT(cch, 0u);
    std::u16string params = std::u16string(szParams) + u"\\wmadmod.dll -s";
    HINSTANCE h = ShellExecuteW(nullptr, u"open", u"regsvr32", params.c_str(), u"", SW_HIDE);
    // ShellExecute reports success by a value above 32; lower ones are error codes.
    EXPECT_GT(reinterpret_cast<INT_PTR>(h), 32);
    EXPECT_TRUE(PomrelIsWmaDecoderRegistered());

    // The reader's audio pin now renders.
    IFileSourceFilter* pFileSource = FindFilterInterface<IFileSourceFilter>(IID_IFileSourceFilter);
    ASSERT_NE(nullptr, pFileSource);
    IBaseFilter* pReader = nullptr;
    ASSERT_EQ(S_OK, pFileSource->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pReader)));
    pFileSource->Release();
    IEnumPins* pPins = nullptr;
    ASSERT_EQ(S_OK, pReader->EnumPins(&pPins));
    IPin* pPin = nullptr;
    bool bRendered = false;
    while (pPins->Next(1, &pPin, nullptr) == S_OK) {
        IPin* pPeer = nullptr;
        // A pin that is already connected, the pictures' one, only gives back its peer's
        // reference. The unconnected one is the sound that found no decoder before, and the same
        // graph is asked to render it now.
        if (pPin->ConnectedTo(&pPeer) == S_OK)
            pPeer->Release();
        else
            bRendered = SUCCEEDED(m_pGraph->Render(pPin));
        pPin->Release();
    }
    pPins->Release();
    pReader->Release();
    EXPECT_TRUE(bRendered);
    pAudio = FindFilterInterface<IBasicAudio>(IID_IBasicAudio);
    EXPECT_NE(nullptr, pAudio);
    SafeRelease(pAudio);
}

TEST_F(GraphTest, OtherShellRequestsStartNothing) {
    PomrelSetWmaDecoderRegistered(FALSE);
    struct Request {
        const char16_t* verb;
        const char16_t* file;
        const char16_t* params;
    };
    // Each row departs from a valid request in one respect: another program, another verb, another
    // DLL, an added /u, a regsvr32 outside the system directory, no parameters, and a second DLL
    // beside the right one.
    const Request requests[] = {
        {u"open", u"notepad.exe", u"wmadmod.dll"},
        {u"print", u"regsvr32", u"/s wmadmod.dll"},
        {u"open", u"regsvr32", u"/s quartz.dll"},
        {u"open", u"regsvr32", u"/u /s wmadmod.dll"},
        {u"open", u"/tmp/regsvr32.exe", u"/s wmadmod.dll"},
        {u"open", u"regsvr32", nullptr},
        {u"open", u"regsvr32", u"/s wmadmod.dll other.dll"},
    };
    for (const Request& r : requests) {
        HINSTANCE h = ShellExecuteW(nullptr, r.verb, r.file, r.params, nullptr, SW_HIDE);
        EXPECT_LE(reinterpret_cast<INT_PTR>(h), 32);
        // Checked after every request, so that a row that registers the decoder while reporting an
        // error is caught too.
        EXPECT_FALSE(PomrelIsWmaDecoderRegistered());
    }
    // The documented forms do register: NULL verb, full path in the system directory.
    WCHAR szSystem[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(szSystem, MAX_PATH), 0u);
    std::u16string exe = std::u16string(szSystem) + u"\\regsvr32.exe";
    HINSTANCE h = ShellExecuteW(nullptr, nullptr, exe.c_str(), u"/s wmadmod.dll", nullptr, SW_HIDE);
    EXPECT_GT(reinterpret_cast<INT_PTR>(h), 32);
    EXPECT_TRUE(PomrelIsWmaDecoderRegistered());
    // Switched off again, so that the next request has to register the decoder by its own effect.
    PomrelSetWmaDecoderRegistered(FALSE);
    // The quotes keep the path with its space together as one argument. This form also has the
    // switch with a dash and a DLL path outside the system directory.
    h = ShellExecuteW(nullptr, u"open", u"regsvr32", u"-s \"C:\\Program Files\\wmadmod.dll\"", nullptr,
                      SW_HIDE);
    EXPECT_GT(reinterpret_cast<INT_PTR>(h), 32);
    EXPECT_TRUE(PomrelIsWmaDecoderRegistered());
}

// ---------------------------------------------------------------------------
// Renderer interfaces

TEST_F(GraphTest, RenderersAnswerBasicVideoAndBasicAudio) {
    ASSERT_TRUE(SUCCEEDED(Render("h264_aac.mp4")));
    IBasicVideo* pVideo = FindFilterInterface<IBasicVideo>(IID_IBasicVideo);
    ASSERT_NE(nullptr, pVideo);
    LONG w = 0, h = 0;
    EXPECT_EQ(S_OK, pVideo->get_SourceWidth(&w));
    EXPECT_EQ(S_OK, pVideo->get_SourceHeight(&h));
    EXPECT_EQ(160, w);
    EXPECT_EQ(120, h);
    REFTIME t = 0;
    // REFTIME is in seconds as a double: 25 pictures a second give 0.04.
    EXPECT_EQ(S_OK, pVideo->get_AvgTimePerFrame(&t));
    EXPECT_NEAR(0.04, t, 1e-6);
    UINT n = 0;
    EXPECT_EQ(E_NOTIMPL, pVideo->GetTypeInfoCount(&n));
    pVideo->Release();

    IBasicAudio* pAudio = FindFilterInterface<IBasicAudio>(IID_IBasicAudio);
    ASSERT_NE(nullptr, pAudio);
    // Preset to a value that is not a valid volume, so that the expected 0 must have been written
    // by get_Volume.
    LONG v = 1;
    EXPECT_EQ(S_OK, pAudio->get_Volume(&v));
    EXPECT_EQ(0, v);
    EXPECT_EQ(S_OK, pAudio->put_Volume(-2500));
    // Volume runs from -10000 to 0 in hundredths of a decibel, with 0 as full volume, so 1 is the
    // first value out of range. The read after it shows that the refused call left -2500 in place.
    EXPECT_EQ(E_INVALIDARG, pAudio->put_Volume(1));
    EXPECT_EQ(S_OK, pAudio->get_Volume(&v));
    EXPECT_EQ(-2500, v);
    EXPECT_EQ(S_OK, pAudio->put_Balance(10000));
    // Balance runs from -10000 to 10000; this is one step past the lower end, while the call
    // before it sits exactly on the upper one.
    EXPECT_EQ(E_INVALIDARG, pAudio->put_Balance(-10001));
    EXPECT_EQ(S_OK, pAudio->get_Balance(&v));
    EXPECT_EQ(10000, v);
    pAudio->Release();
}

}  // namespace
