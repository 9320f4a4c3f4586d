// CVideoFileDecoder over real files written by tests/media/make_video_media.sh (the
// ffmpeg tool's testsrc pattern, in which every picture differs), compared with
// ffmpeg's own decode of the same file; its messages are read through the real
// companions, which write what they receive to IVOLOG_FILE and ZEMBLO_FILE.
// Cases that need the platform's FFmpeg system filters skip until a file of
// that kind can be rendered.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include "../support/CompanionMessages.h"
#include "../support/WideString.h"
#include "PictureConvert.h"
#include "VideoFileDecoder.h"
#include "pomrel_layer.h"

#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kW = 160;
constexpr int kH = 120;
constexpr size_t kYSize = kW * kH;
constexpr size_t kCSize = (kW / 2) * (kH / 2);
constexpr size_t kFrameSize = kYSize + 2 * kCSize;  // yuv420p: Y, U, V

fs::path Media(const char* name) { return fs::path(POMREL_VIDEO_MEDIA_DIR) / name; }

std::vector<BYTE> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

// True when the graph manager can render the file at all: the system filters
// for that kind of file are present.
bool CanRender(const fs::path& path) {
    IGraphBuilder* pGraph = NULL;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&pGraph))))
        return false;
    const std::u16string w = Wide(path.string());
    const bool bOk = SUCCEEDED(pGraph->RenderFile(reinterpret_cast<LPCWSTR>(w.c_str()), NULL));
    pGraph->Release();
    return bOk;
}

// A YV12 picture as the record describes it, in yuv420p order (Y, U, V).
std::vector<BYTE> Picture(const CapturedFrame* f) {
    std::vector<BYTE> v;
    const int cw = (f->nWidth + 1) / 2, ch = (std::abs(f->nHeight) + 1) / 2;
    v.insert(v.end(), f->pY, f->pY + (size_t)f->nStrideY * std::abs(f->nHeight));
    v.insert(v.end(), f->pU, f->pU + (size_t)cw * ch);
    v.insert(v.end(), f->pV, f->pV + (size_t)cw * ch);
    return v;
}

class VideoDecoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
        m_nLiveAtStart = PomrelLiveComObjects();
        m_messages.Start("video_msgs");
    }
    void TearDown() override {
        for (CVideoFileDecoder* p : m_decoders) p->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE);
        m_decoders.clear();
        EXPECT_EQ(m_nLiveAtStart, PomrelLiveComObjects()) << "COM objects left alive";
        CoUninitialize();
    }

    CVideoFileDecoder* NewDecoder() {
        m_decoders.push_back(new CVideoFileDecoder());
        return m_decoders.back();
    }
    // Opens the file; the layer's filters render every file of these tests,
    // so a file they cannot render fails the test.
    CVideoFileDecoder* OpenMedia(const char* name) {
        const fs::path path = Media(name);
        EXPECT_TRUE(CanRender(path)) << "no system filter renders " << path;
        if (HasFailure()) return nullptr;
        CVideoFileDecoder* p = NewDecoder();
        const std::u16string w = Wide(path.string());
        EXPECT_EQ(1, p->Open(w.c_str(), 0, 0)) << path;
        return p;
    }
    std::vector<std::string> Log() const { return m_messages.Log(); }
    std::vector<std::string> Trace() const { return m_messages.Trace(); }

    LONG m_nLiveAtStart = 0;
    CCompanionMessages m_messages;
    std::vector<CVideoFileDecoder*> m_decoders;
};

#define OPEN_MEDIA(var, name)                 \
    CVideoFileDecoder* var = OpenMedia(name); \
    ASSERT_FALSE(HasFailure())

// The reference pictures of the H.264 file, ffmpeg's decode.
class H264Reference {
  public:
    H264Reference() : m_data(ReadFile(Media("video_h264.yuv"))) {}
    size_t Count() const { return m_data.size() / kFrameSize; }
    // Index of the reference picture equal to the captured one, or -1.
    int Identify(const CapturedFrame* f) const {
        const std::vector<BYTE> pic = Picture(f);
        if (pic.size() != kFrameSize) return -1;
        for (size_t i = 0; i < Count(); ++i)
            if (memcmp(pic.data(), m_data.data() + i * kFrameSize, kFrameSize) == 0) return (int)i;
        return -1;
    }

  private:
    std::vector<BYTE> m_data;
};

}  // namespace

TEST_F(VideoDecoderTest, BlocksTableAndZeroResultsWithoutAGraph) {
    CVideoFileDecoder* p = NewDecoder();
    VideoDecoder* pHost = p;
    const VideoDecoderTable* pTable = *reinterpret_cast<const VideoDecoderTable* const*>(pHost);

    // The host finds the path right after the info block, and the blocks at
    // the table positions it calls.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(p->GetVideoInfo()) + sizeof(MediaStreamInfo),
              reinterpret_cast<const BYTE*>(p->FilePath()));
    EXPECT_EQ(p->GetVideoInfo(), pTable->GetVideoInfo(pHost));
    EXPECT_EQ(p->GetMediaFormat(), pTable->GetMediaFormat(pHost));

    const std::vector<BYTE> zeros(sizeof(MediaStreamInfo), 0);
    EXPECT_EQ(0, memcmp(zeros.data(), p->GetVideoInfo(), sizeof(MediaStreamInfo)));
    EXPECT_EQ(0, memcmp(zeros.data(), p->GetMediaFormat(), sizeof(VideoMediaFormat)));

    EXPECT_EQ(nullptr, pTable->GetFrame(pHost));
    EXPECT_EQ(0.0, pTable->SeekTime(pHost, 1.0, 0));
    EXPECT_EQ(0.0, pTable->GetCurrentTime(pHost));
    EXPECT_EQ(0, pTable->SkipFrames(pHost, 30));
    EXPECT_EQ(0, pTable->SeekFrame(pHost, 5, 1));
    EXPECT_EQ(0, pTable->GetCurrentFrame(pHost));
    EXPECT_EQ(0, pTable->SetParam(pHost, POMREL_VIDEO_PARAM_FIELD_MODE, 2, 0));
    pTable->Close(pHost);
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(Trace().empty());
}

// Paths that fail before anything is written: 0, no message at all.
TEST_F(VideoDecoderTest, RefusedPathsWriteNothing) {
    // A 300-unit path to an existing file, through nested folders (a single
    // name cannot be that long).
    fs::path longPath = fs::path(POMREL_TEST_DATA_DIR) / "video_long";
    while (longPath.string().size() < 280) longPath /= std::string(40, 'd');
    fs::create_directories(longPath);
    std::string leaf(300 - longPath.string().size() - 1, 'f');
    fs::path longFile = longPath / leaf;
    std::ofstream(longFile) << "x";
    ASSERT_EQ(300u, longFile.string().size());

    const std::vector<std::u16string> paths = {Wide(Media("no_such_file.mp4").string()),
                                               Wide(fs::path(POMREL_VIDEO_MEDIA_DIR).string()),
                                               Wide(longFile.string())};
    CVideoFileDecoder* p = NewDecoder();
    EXPECT_EQ(0, p->Open(nullptr, 0, 0));
    for (const auto& w : paths) EXPECT_EQ(0, p->Open(w.c_str(), 0, 0));
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(u'\0', p->FilePath()[0]);
}

// Files that pass the file test but cannot be opened as video: 0, the opening
// line, a named failed step, the failure line, no leak.
TEST_F(VideoDecoderTest, UnopenableFilesAreNamedAndLeaveNothing) {
    for (const char* name : {"video_zero.bin", "video_garbage.bin", "video_audio_only.wav"}) {
        SCOPED_TRACE(name);
        m_messages.Clear();
        const std::string path = Media(name).string();
        const std::u16string w = Wide(path);
        const bool bRenders = CanRender(Media(name));
        CVideoFileDecoder* p = NewDecoder();
        EXPECT_EQ(0, p->Open(w.c_str(), 0, 0));
        const auto trace = Trace();
        const auto log = Log();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ("DSVD Opening... [" + path + "]", trace.front());
        EXPECT_EQ("DSVD Failed to Load File [" + path + "]", trace.back());
        EXPECT_TRUE(Contains(log, "DSVD Failed to Load File [" + path + "]"));
        if (bRenders) {
            // Sound only: the graph renders, but has no video renderer.
            EXPECT_TRUE(Contains(log, "DOZ ERROR::GetSupportIIDFilter: IID_IBasicVideo Error!"));
            EXPECT_TRUE(Contains(log, "DOZ ERROR::AddGetFrameFilter Error!"));
        } else {
            EXPECT_TRUE(Contains(trace, "DOZ ERROR::RenderFile Error!"));
            EXPECT_TRUE(Contains(log, "DOZ ERROR::RenderFile Error!"));
        }
        // The log's last block is the filter list written after the open.
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "%%%% [Filters] -----------------------------------------------------"),
                  log.end());
    }
}

TEST_F(VideoDecoderTest, H264OpensWithYV12AndListsOnlyTheVideoPath) {
    OPEN_MEDIA(p, "video_h264.mp4");
    const std::string path = Media("video_h264.mp4").string();
    const VideoMediaFormat* f = p->GetMediaFormat();
    EXPECT_EQ(kW, f->nWidth);
    EXPECT_EQ(kH, f->nHeight);
    EXPECT_DOUBLE_EQ(25.0, f->dFrameRate);
    EXPECT_NEAR(4.0, f->dDuration, 0.1);
    EXPECT_EQ(POMREL_FOURCC_YV12, f->dwFourCC);
    EXPECT_EQ(12, f->nBitCount);
    EXPECT_EQ(0u, f->dwFlags);

    const MediaStreamInfo* info = p->GetVideoInfo();
    EXPECT_EQ(2, info->nKind);
    EXPECT_EQ(101, info->nStreamCode);
    EXPECT_EQ(0u, info->dwCodecFourCC);
    EXPECT_EQ(0, memcmp(&info->VideoFormat, f, sizeof(*f)));
    EXPECT_DOUBLE_EQ(f->dDuration, info->dDuration);
    EXPECT_EQ(Wide(path), std::u16string(p->FilePath()));

    // The first picture is there after Open, and GetFrame does not advance.
    H264Reference ref;
    CapturedFrame* pFrame = p->GetFrame();
    ASSERT_NE(nullptr, pFrame);
    EXPECT_EQ(pFrame, p->GetFrame());
    EXPECT_EQ(0, ref.Identify(pFrame));
    EXPECT_EQ(0, ref.Identify(p->GetFrame()));

    const auto log = Log();
    auto success = std::find(log.begin(), log.end(), "DSVD Success to Load File [" + path + "]");
    ASSERT_NE(success, log.end());
    std::vector<std::string> filters;
    for (auto it = success; it != log.end(); ++it)
        if (it->rfind("Filter:", 0) == 0) filters.push_back(it->substr(7));
    EXPECT_TRUE(std::find(filters.begin(), filters.end(), "GetFrame Filter") != filters.end());
    EXPECT_TRUE(std::find(filters.begin(), filters.end(), "Null Renderer") != filters.end());
    for (const auto& name : filters) {
        if (name == path) continue;  // the source filter is named by its file
        std::string lower = name;
        for (char& c : lower) c = (char)tolower((unsigned char)c);
        EXPECT_EQ(std::string::npos, lower.find("audio")) << "audio branch left: " << name;
    }
    EXPECT_FALSE(Contains(log, "Remove filter: " + std::string()));
}

// Open primes the graph with picture 0, stops it and runs it again; the run
// from stopped starts the stream again at its start, and Open takes that
// picture 0 into the record. From there the pictures come one by one, in
// order, once each.
TEST_F(VideoDecoderTest, H264StepsAfterOpenGoOnFromPictureZero) {
    OPEN_MEDIA(p, "video_h264.mp4");
    H264Reference ref;
    int nLast = ref.Identify(p->GetFrame());
    EXPECT_EQ(0, nLast);
    EXPECT_EQ(0, p->GetCurrentFrame());
    for (int k = 1; k <= 40 && p->SkipFrames(1) == 1; ++k) {
        const int nShown = ref.Identify(p->GetFrame());
        EXPECT_EQ(nLast + 1, nShown) << "step " << k;
        EXPECT_EQ(nShown, p->GetCurrentFrame());
        nLast = nShown;
    }
    EXPECT_EQ(40, nLast);
}

TEST_F(VideoDecoderTest, H264SteppingAndJumping) {
    OPEN_MEDIA(p, "video_h264.mp4");
    H264Reference ref;
    EXPECT_EQ(0.0, p->SeekTime(0.0, 0));
    EXPECT_EQ(0, ref.Identify(p->GetFrame()));
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(1, p->SkipFrames(1));
        EXPECT_EQ(k, ref.Identify(p->GetFrame()));
        EXPECT_EQ(k, p->GetCurrentFrame());
        EXPECT_DOUBLE_EQ(k / 25.0, p->GetCurrentTime());
    }
    // Below the threshold of 25 frames it steps, at it it seeks.
    EXPECT_EQ(24, p->SkipFrames(24));
    EXPECT_EQ(29, ref.Identify(p->GetFrame()));
    EXPECT_EQ(29, p->GetCurrentFrame());
    const int nBefore = p->GetCurrentFrame();
    const int nAdvanced = p->SkipFrames(25);
    EXPECT_EQ(p->GetCurrentFrame() - nBefore, nAdvanced);
    EXPECT_EQ(25, nAdvanced);
    EXPECT_EQ(54, ref.Identify(p->GetFrame()));
    EXPECT_EQ(54, p->GetCurrentFrame());
    // At the end, stepping stops short.
    p->SeekTime(3.8, 0);
    const int nStepped = p->SkipFrames(20);
    EXPECT_LT(nStepped, 20);
}

TEST_F(VideoDecoderTest, H264SeeksLandOnTheSamePictureEveryTime) {
    OPEN_MEDIA(p, "video_h264.mp4");
    H264Reference ref;
    const double targets[] = {1.0, 0.0, 2.52, 0.4, 3.0, 1.0, 0.04, 2.52};
    std::map<double, int> first;
    for (double t : targets) {
        SCOPED_TRACE(t);
        const double dReached = p->SeekTime(t, 0);
        const int nShown = ref.Identify(p->GetFrame());
        ASSERT_GE(nShown, 0);
        // The picture on screen at the position reached, and the record says so.
        EXPECT_DOUBLE_EQ(t, dReached);
        EXPECT_EQ((int)(t * 25.0 + 1e-9), nShown);
        EXPECT_EQ(nShown, p->GetCurrentFrame());
        if (!first.count(t)) first[t] = nShown;
        EXPECT_EQ(first[t], nShown);
        // SeekFrame lands on the frame of the same time.
        const int nFrame = (int)(t * 25.0 + 0.5);
        EXPECT_EQ(nFrame, p->SeekFrame(nFrame, 1));
    }
    const auto trace = Trace();
    EXPECT_TRUE(Contains(trace, "SeekTime dTime:2.52"));
}

TEST_F(VideoDecoderTest, H264SeekPastTheEndEndsAndStaysUsable) {
    OPEN_MEDIA(p, "video_h264.mp4");
    H264Reference ref;
    const double dReached = p->SeekTime(10.0, 0);
    EXPECT_GE(dReached, 0.0);
    EXPECT_EQ(0, p->SkipFrames(1) < 0);
    const double dBack = p->SeekTime(1.0, 0);
    EXPECT_NEAR(1.0, dBack, 0.05);
    EXPECT_GE(ref.Identify(p->GetFrame()), 20);
}

// A file shorter than the end-of-stream search's tolerance (one frame time,
// at least 0.1 s): a seek past its end still holds its last picture, at its
// own time, and reports no position after it.
TEST_F(VideoDecoderTest, SeekPastTheEndOfAVeryShortFileHoldsItsLastPicture) {
    OPEN_MEDIA(p, "video_two_pictures.mp4");
    ASSERT_EQ(1, p->SkipFrames(1));
    const std::vector<BYTE> last = Picture(p->GetFrame());
    ASSERT_EQ(0, p->SkipFrames(1)) << "two pictures";
    for (double dTime : {1.0, 100.0}) {
        SCOPED_TRACE(dTime);
        p->SeekTime(0.0, 0);
        EXPECT_DOUBLE_EQ(0.04, p->SeekTime(dTime, 0));
        const CapturedFrame* f = p->GetFrame();
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(400000, f->rtStart);
        EXPECT_TRUE(Picture(f) == last);
        EXPECT_EQ(1, p->GetCurrentFrame());
    }
    EXPECT_EQ(1, p->SeekFrame(50, 1));
    EXPECT_EQ(1, p->GetCurrentFrame());
}

// A seek before the start lands on picture 0 and says so: its record starts
// at 0, the counters read 0, and stepping goes on with picture 1.
TEST_F(VideoDecoderTest, H264SeeksBeforeTheStartGivePictureZero) {
    OPEN_MEDIA(p, "video_h264.mp4");
    H264Reference ref;
    struct Case {
        const char* what;
        double dTime;  // SeekTime, or SeekFrame(nFrame) when NaN
        int32_t nFrame;
    } cases[] = {{"SeekTime(-0.02)", -0.02, 0},    {"SeekTime(-1)", -1.0, 0},
                 {"SeekTime(-inf)", -INFINITY, 0}, {"SeekFrame(-1)", NAN, -1},
                 {"SeekFrame(-25)", NAN, -25},     {"SeekFrame(INT32_MIN)", NAN, INT32_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p->SeekTime(1.0, 0);  // away from the start first
        if (std::isnan(c.dTime))
            EXPECT_EQ(0, p->SeekFrame(c.nFrame, 1));
        else
            EXPECT_EQ(0.0, p->SeekTime(c.dTime, 0));
        const CapturedFrame* f = p->GetFrame();
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(0, ref.Identify(f));
        EXPECT_EQ(0, f->rtStart);
        EXPECT_EQ(0, p->GetCurrentFrame());
        EXPECT_EQ(0.0, p->GetCurrentTime());
        EXPECT_EQ(1, p->SkipFrames(1));
        EXPECT_EQ(1, ref.Identify(p->GetFrame()));
        EXPECT_EQ(1, p->GetCurrentFrame());
    }
}

TEST_F(VideoDecoderTest, FieldModeThroughSetParam) {
    OPEN_MEDIA(p, "video_h264.mp4");
    H264Reference ref;
    p->SeekTime(0.0, 0);
    EXPECT_EQ(0, p->SetParam(POMREL_VIDEO_PARAM_FIELD_MODE, 2, 0));
    EXPECT_EQ(0, p->SetParam(999, 2, 0));
    EXPECT_EQ(1, p->SkipFrames(1));
    // Field processing rebuilds one field: not ffmpeg's picture any more.
    EXPECT_EQ(-1, ref.Identify(p->GetFrame()));
    EXPECT_EQ(0, p->SetParam(POMREL_VIDEO_PARAM_FIELD_MODE, 0, 0));
    EXPECT_EQ(1, p->SkipFrames(1));
    EXPECT_EQ(2, ref.Identify(p->GetFrame()));
}

// Uncompressed AVI goes through the grabber's own converters: the pictures
// equal that conversion applied to ffmpeg's decode.
struct RawCase {
    const char* name;
    int w, h;
    size_t cbPicture;
    void (*convert)(const BYTE* src, BYTE* y, BYTE* u, BYTE* v, int w, int h);
};

// Packed 4:2:2 rows end with a whole pair, of an odd width too.
constexpr size_t PairedRow(int w) { return 4 * ((static_cast<size_t>(w) + 1) / 2); }

void ConvertYUY2(const BYTE* s, BYTE* y, BYTE* u, BYTE* v, int w, int h) {
    YUY2ToYV12(s, y, w, u, v, (w + 1) / 2, w, h, static_cast<int>(PairedRow(w)), PairedRow(w) * h);
}
void ConvertUYVY(const BYTE* s, BYTE* y, BYTE* u, BYTE* v, int w, int h) {
    UYVYToYV12(s, y, w, u, v, (w + 1) / 2, w, h, static_cast<int>(PairedRow(w)), PairedRow(w) * h);
}
template <int Bits>
void ConvertRGB(const BYTE* s, BYTE* y, BYTE* u, BYTE* v, int, int) {
    BITMAPINFOHEADER bmi{};
    bmi.biSize = sizeof(bmi);
    bmi.biWidth = kW;
    bmi.biHeight = -kH;  // ffmpeg's decode is top-down
    bmi.biBitCount = Bits;
    if (Bits == 24)
        RGB24ToYV12(&bmi, y, u, v, kW, kW / 2, kW / 2, s, (size_t)kW * kH * 3);
    else
        RGB32ToYV12(&bmi, y, u, v, kW, kW / 2, kW / 2, s, (size_t)kW * kH * 4);
}

class RawVideoTest : public VideoDecoderTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawVideoTest, PicturesEqualTheConvertersOnFfmpegsDecode) {
    const RawCase& c = GetParam();
    const std::string base = std::string("video_raw_") + c.name;
    OPEN_MEDIA(p, (base + ".avi").c_str());
    const std::vector<BYTE> raw = ReadFile(Media((base + ".raw").c_str()));
    ASSERT_EQ(25 * c.cbPicture, raw.size());
    p->SeekTime(0.0, 0);
    const size_t cbY = static_cast<size_t>(c.w) * c.h,
                 cbC = static_cast<size_t>((c.w + 1) / 2) * ((c.h + 1) / 2);
    for (int k : {0, 1, 2, 7}) {
        SCOPED_TRACE(k);
        if (k > 0) ASSERT_EQ(k == 7 ? 5 : 1, p->SkipFrames(k == 7 ? 5 : 1));
        std::vector<BYTE> want(cbY + 2 * cbC);
        c.convert(raw.data() + k * c.cbPicture, want.data(), want.data() + cbY, want.data() + cbY + cbC, c.w,
                  c.h);
        EXPECT_TRUE(Picture(p->GetFrame()) == want);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RawVideoTest,
                         ::testing::Values(RawCase{"yuy2", kW, kH, kW* kH * 2, ConvertYUY2},
                                           RawCase{"uyvy", kW, kH, kW* kH * 2, ConvertUYVY},
                                           RawCase{"yuy2_odd", 161, 121, PairedRow(161) * 121, ConvertYUY2},
                                           RawCase{"uyvy_odd", 161, 121, PairedRow(161) * 121, ConvertUYVY},
                                           RawCase{"rgb24", kW, kH, kW* kH * 3, ConvertRGB<24>},
                                           RawCase{"rgb32", kW, kH, kW* kH * 4, ConvertRGB<32>}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoDecoderTest, NonAsciiAndTruncatedFiles) {
    // A real file under a non-ASCII name opens (when the filters are there)
    // and the messages carry the name intact.
    const fs::path named = fs::path(POMREL_TEST_DATA_DIR) / "vidéo_Ω.mp4";
    fs::copy_file(Media("video_h264.mp4"), named, fs::copy_options::overwrite_existing);
    const std::u16string w = Wide(named.string());
    CVideoFileDecoder* p = NewDecoder();
    const int32_t nOpened = p->Open(w.c_str(), 0, 0);
    const auto trace = Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ("DSVD Opening... [" + named.string() + "]", trace.front());
    if (nOpened) EXPECT_EQ(w, std::u16string(p->FilePath()));

    // A truncated file: opened as far as it goes, or refused; never a hang.
    const std::u16string t = Wide(Media("video_truncated.mp4").string());
    CVideoFileDecoder* q = NewDecoder();
    if (q->Open(t.c_str(), 0, 0)) {
        q->SkipFrames(3);
        q->SeekTime(1.0, 0);
    }
}
