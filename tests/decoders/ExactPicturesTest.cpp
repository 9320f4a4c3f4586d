// Every picture at its place: SeekFrame, SeekTime, stepping and the position
// reports of CVideoFileDecoder over one short file per format that matters
// (tests/media/make_exact_media.sh), each picture identified by its luma
// against ffmpeg's own sequential decode of the same file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include "../support/ParamNames.h"
#include "../support/WideString.h"
#include "VideoFileDecoder.h"
#include "pomrel_layer.h"

#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kW = 160;
constexpr int kH = 120;
constexpr double kRate = 25.0;
constexpr int kKeyInterval = 12;  // where the format has key frames

fs::path Media(const std::string& name) { return fs::path(POMREL_EXACT_MEDIA_DIR) / name; }

// The luma planes of ffmpeg's decode, in its order.
class LumaReference {
  public:
    explicit LumaReference(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<BYTE> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t cbFrame = kW * kH * 3 / 2;
        for (size_t off = 0; off + cbFrame <= all.size(); off += cbFrame)
            m_luma.emplace_back(all.begin() + off, all.begin() + off + kW * kH);
    }
    int Count() const { return static_cast<int>(m_luma.size()); }
    // The reference picture nearest to the captured one (mean absolute luma
    // difference below 2, so that a damaged picture counts as none), or -1.
    int Identify(const CapturedFrame* f) const {
        if (f == nullptr || f->nKind != POMREL_FRAME_PICTURE || f->nWidth != kW || std::abs(f->nHeight) != kH)
            return -1;
        int nBest = -1;
        double dBest = 2.0;
        for (int i = 0; i < Count(); ++i) {
            long long sum = 0;
            for (int y = 0; y < kH; ++y) {
                const BYTE* a = f->pY + (size_t)y * f->nStrideY;
                const BYTE* b = m_luma[i].data() + (size_t)y * kW;
                for (int x = 0; x < kW; ++x) sum += std::abs(a[x] - b[x]);
            }
            const double d = static_cast<double>(sum) / (kW * kH);
            if (d < dBest) {
                dBest = d;
                nBest = i;
            }
        }
        return nBest;
    }

  private:
    std::vector<std::vector<BYTE>> m_luma;
};

class ExactPicturesTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
        m_nLiveAtStart = PomrelLiveComObjects();
    }
    void TearDown() override {
        if (m_pDecoder) m_pDecoder->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE);
        EXPECT_EQ(m_nLiveAtStart, PomrelLiveComObjects()) << "COM objects left alive";
        CoUninitialize();
    }
    CVideoFileDecoder* Open(const std::string& name) {
        m_pDecoder = new CVideoFileDecoder();
        const std::u16string w = Wide(Media(name).string());
        return m_pDecoder->Open(w.c_str(), 0, 0) == 1 ? m_pDecoder : nullptr;
    }

    LONG m_nLiveAtStart = 0;
    CVideoFileDecoder* m_pDecoder = nullptr;
};

// Steps from the picture held now to the end of the stream: the pictures
// come nFirst, nFirst + 1, ... once each, and the counter follows them.
void ExpectEveryPictureOnceInOrder(CVideoFileDecoder* p, const LumaReference& ref, int nFirst = 0) {
    const int nPictures = ref.Count();
    std::vector<int> shown = {ref.Identify(p->GetFrame())};
    std::vector<int> counted = {p->GetCurrentFrame()};
    while (p->SkipFrames(1) == 1 && shown.size() <= (size_t)nPictures) {
        shown.push_back(ref.Identify(p->GetFrame()));
        counted.push_back(p->GetCurrentFrame());
    }
    std::vector<int> want;
    for (int i = nFirst; i < nPictures; ++i) want.push_back(i);
    EXPECT_EQ(want, shown);
    EXPECT_EQ(want, counted);
}

// What went wrong, one line per miss, and how many queries were exact.
struct Tally {
    int nQueries = 0;
    int nExact = 0;
    std::ostringstream misses;
    void Check(bool bExact, const std::string& what) {
        ++nQueries;
        if (bExact)
            ++nExact;
        else
            misses << "  " << what << "\n";
    }
};

std::string Describe(const char* op, double arg, int want, int shown, int current, double reported) {
    std::ostringstream s;
    s << op << "(" << arg << "): want " << want << ", shown " << shown << ", GetCurrentFrame " << current
      << ", reported " << reported;
    return s.str();
}

// SeekFrame(n) gives picture nWant, says so and counts it.
void CheckSeekFrame(CVideoFileDecoder* p, const LumaReference& ref, int n, int nWant, Tally* pTally) {
    const int nReached = p->SeekFrame(n, 1);
    const int nShown = ref.Identify(p->GetFrame());
    const int nCurrent = p->GetCurrentFrame();
    pTally->Check(nReached == nWant && nShown == nWant && nCurrent == nWant,
                  Describe("SeekFrame", n, nWant, nShown, nCurrent, nReached));
}

// The first and last pictures, the pictures around every key frame (the
// leading pictures of open GOPs among them), asked in an order that seeks
// back and forth; the whole list is asked twice.
std::vector<int> FrameTargets(int nPictures) {
    std::vector<int> targets = {0, nPictures - 1, 1, nPictures - 2, 2};
    for (int k = kKeyInterval; k < nPictures; k += kKeyInterval)
        for (int d : {-3, 1, -1, 0, -2}) targets.push_back(k + d);
    targets.push_back(nPictures / 2 + 3);
    std::vector<int> twice = targets;
    twice.insert(twice.end(), targets.rbegin(), targets.rend());
    return twice;
}

}  // namespace

TEST_P(ExactPicturesTest, SeeksLandOnThePictureAskedForAndSayWhichItIs) {
    const std::string name = GetParam();
    const LumaReference ref(Media(name + ".yuv"));
    const int nPictures = ref.Count();  // 50, 2 s, where the encoder keeps every picture
    ASSERT_GT(nPictures, 40);
    CVideoFileDecoder* p = Open(name);
    ASSERT_NE(nullptr, p) << name;
    ASSERT_EQ(0u, p->GetMediaFormat()->dwFlags & POMREL_MEDIA_FLAG_PLAY_ONLY);
    ASSERT_DOUBLE_EQ(kRate, p->GetMediaFormat()->dFrameRate);
    // Open holds the first picture; where it starts late (Xvid's delay kept
    // in the stamps), frames count from there.
    const double dFirst = p->GetFrame()->rtStart / 1e7;
    Tally tally;

    for (int n : FrameTargets(nPictures)) {
        const int nReached = p->SeekFrame(n, 1);
        const int nShown = ref.Identify(p->GetFrame());
        const int nCurrent = p->GetCurrentFrame();
        const double dTime = p->GetCurrentTime();
        tally.Check(nReached == n && nShown == n && nCurrent == n && std::abs(dTime - n / kRate) < 1e-9,
                    Describe("SeekFrame", n, n, nShown, nCurrent, nReached));
        // Stepping goes on from the picture reached.
        if (n + 1 < nPictures) {
            const int nStepped = p->SkipFrames(1);
            const int nNext = ref.Identify(p->GetFrame());
            tally.Check(nStepped == 1 && nNext == n + 1 && p->GetCurrentFrame() == n + 1,
                        Describe("SeekFrame+SkipFrames(1)", n, n + 1, nNext, p->GetCurrentFrame(), nStepped));
        }
    }
    // Times anywhere inside a picture give that picture.
    for (int n : {0, 11, 12, 23, 36, nPictures - 1, 11, 0})
        for (double f : {0.0, 0.5, 0.99}) {
            const double t = dFirst + (n + f) / kRate;
            p->SeekTime(t, 0);
            const int nShown = ref.Identify(p->GetFrame());
            const int nCurrent = p->GetCurrentFrame();
            tally.Check(nShown == n && nCurrent == n, Describe("SeekTime", t, n, nShown, nCurrent, 0));
        }
    // Before the start: the first picture, said to be picture 0.
    for (int n : {-1, -2, INT32_MIN}) CheckSeekFrame(p, ref, n, 0, &tally);
    // Past the end: the last picture, and no position after it.
    for (int n : {nPictures + 10, nPictures}) CheckSeekFrame(p, ref, n, nPictures - 1, &tally);

    std::printf("[ exact    ] %-18s %3d of %3d queries exact\n", name.c_str(), tally.nExact, tally.nQueries);
    EXPECT_EQ(tally.nQueries, tally.nExact) << "misses:\n" << tally.misses.str();
}

// After Open the pictures come 0, 1, 2, ... once each, and the counters
// follow them, to the end of the stream.
TEST_P(ExactPicturesTest, ReadingInOrderAfterOpenGivesEveryPictureOnce) {
    const std::string name = GetParam();
    const LumaReference ref(Media(name + ".yuv"));
    CVideoFileDecoder* p = Open(name);
    ASSERT_NE(nullptr, p) << name;
    ExpectEveryPictureOnceInOrder(p, ref);
}

INSTANTIATE_TEST_SUITE_P(Formats, ExactPicturesTest,
                         ::testing::Values("h264_closed.mp4", "h264_open.mp4", "hevc.mp4", "mpeg4.avi",
                                           "mpeg4_packed.avi", "mpeg2.mpg", "mpeg2.ts", "h264_one_gop.ts",
                                           "vp9.webm", "av1.mkv", "mjpeg.avi", "yuy2.avi", "wmv.wmv",
                                           "sound_longer.mp4"),
                         [](const auto& info) { return ParamNameOfFile(info.param); });

// Frame n of a Matroska file at 30000/1001 fps: its stamps are whole
// milliseconds, so a picture starts up to half a millisecond before or after
// n / rate, and the picture before it, by its own length, can still cover
// that instant. SeekFrame gives picture n all the same.
TEST_F(ExactPicturesTest, SeekFrameGivesThePictureAskedForWhereStampsAreRoundedToMilliseconds) {
    const LumaReference ref(Media("h264_ntsc.mkv.yuv"));
    const int nPictures = ref.Count();
    ASSERT_GT(nPictures, 50);
    CVideoFileDecoder* p = Open("h264_ntsc.mkv");
    ASSERT_NE(nullptr, p);
    Tally tally;
    for (int n = nPictures - 1; n >= 0; --n) CheckSeekFrame(p, ref, n, n, &tally);
    EXPECT_EQ(tally.nQueries, tally.nExact) << "misses:\n" << tally.misses.str();
}

// Uncompressed pictures at 30000/1001 fps, which go from the source to the
// grabber without a decoder: the frame time is no whole number of 100 ns
// units, and each picture still ends where the next one starts, so that the
// instant a picture starts gives that picture, not the one before.
TEST_F(ExactPicturesTest, SeekTimeToThePictureStartGivesThatPictureWhereFrameTimesAreRounded) {
    const LumaReference ref(Media("yuy2_ntsc.avi.yuv"));
    const int nPictures = ref.Count();
    ASSERT_GT(nPictures, 50);
    CVideoFileDecoder* p = Open("yuy2_ntsc.avi");
    ASSERT_NE(nullptr, p);
    Tally tally;
    for (int n = 0; n < nPictures; ++n)
        for (double f : {0.0, 0.5}) {
            const double t = (n + f) * 1001.0 / 30000.0;
            p->SeekTime(t, 0);
            const int nShown = ref.Identify(p->GetFrame());
            tally.Check(nShown == n, Describe("SeekTime", t, n, nShown, p->GetCurrentFrame(), 0));
        }
    EXPECT_EQ(tally.nQueries, tally.nExact) << "misses:\n" << tally.misses.str();
}

// Pictures of different lengths (a variable frame rate): each lasts until the
// next one starts, so that a time anywhere inside it gives that picture, also
// where it is shorter than the average frame time (50 ms here) or longer.
TEST_F(ExactPicturesTest, SeekTimeGivesThePictureOnScreenWherePicturesDifferInLength) {
    const LumaReference ref(Media("h264_vfr.mp4.yuv"));
    std::vector<double> starts;  // testsrc's picture n at n / 25 s, but for every fifth from the second
    for (int n = 0; n < 50; ++n)
        if (n % 5 != 1) starts.push_back(n / kRate);
    ASSERT_EQ((int)starts.size(), ref.Count());
    starts.push_back(2.0);  // the end of the last one
    CVideoFileDecoder* p = Open("h264_vfr.mp4");
    ASSERT_NE(nullptr, p);
    Tally tally;
    for (int k = 0; k < ref.Count(); ++k)
        for (double t : {starts[k] + 0.0005, (starts[k] + starts[k + 1]) / 2, starts[k + 1] - 0.0005}) {
            p->SeekTime(t, 0);
            const int nShown = ref.Identify(p->GetFrame());
            tally.Check(nShown == k, Describe("SeekTime", t, k, nShown, p->GetCurrentFrame(), 0));
        }
    EXPECT_EQ(tally.nQueries, tally.nExact) << "misses:\n" << tally.misses.str();
}

// A GOP of 16 s in a transport stream, which has no index: a seek far inside
// it lands after its key frame, where only the next GOP's key frame follows,
// and the source steps back until it reaches the key frame that gives the
// picture, however far back that lies.
TEST_F(ExactPicturesTest, SeekFrameGivesThePictureAskedForFarInsideALongGopWithoutAnIndex) {
    const LumaReference ref(Media("mpeg2_long_gop.ts.yuv"));
    const int nPictures = ref.Count();  // 100 at 5 fps, key frames at pictures 0 and 80
    ASSERT_EQ(100, nPictures);
    CVideoFileDecoder* p = Open("mpeg2_long_gop.ts");
    ASSERT_NE(nullptr, p);
    ASSERT_DOUBLE_EQ(5.0, p->GetMediaFormat()->dFrameRate);
    Tally tally;
    for (int n : {79, 40, 65, 78, 0, 60, 85, 71, 99, 50}) CheckSeekFrame(p, ref, n, n, &tally);
    EXPECT_EQ(tally.nQueries, tally.nExact) << "misses:\n" << tally.misses.str();
}

// A stream whose parameter sets come after its first pictures (HEVC in
// MPEG-TS cut inside a GOP): after a seek to its start, the pictures are
// ffmpeg's, byte for byte, not a decode with what the codec learnt before
// the seek. The first pictures that ffmpeg gives, grey, start before the
// container's start time, and the decoder gives none of them (three at most).
TEST_F(ExactPicturesTest, StreamCutInItsMiddleDecodesAsFfmpegDoesAfterASeekToItsStart) {
    std::ifstream in(Media("hevc_cut.ts.yuv"), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t cbPicture = kW * kH * 3 / 2;
    const size_t cRef = all.size() / cbPicture;
    CVideoFileDecoder* p = Open("hevc_cut.ts");
    ASSERT_NE(nullptr, p);
    p->SeekTime(0.0, 0);
    std::vector<std::string> walk;
    for (const CapturedFrame* f = p->GetFrame(); f && walk.size() <= cRef; f = p->GetFrame()) {
        std::string picture;
        for (int y = 0; y < kH; ++y)
            picture.append(reinterpret_cast<const char*>(f->pY + y * f->nStrideY), kW);
        for (int y = 0; y < kH / 2; ++y)
            picture.append(reinterpret_cast<const char*>(f->pU + y * f->nStrideU), kW / 2);
        for (int y = 0; y < kH / 2; ++y)
            picture.append(reinterpret_cast<const char*>(f->pV + y * f->nStrideV), kW / 2);
        walk.push_back(picture);
        if (p->SkipFrames(1) != 1) break;
    }
    ASSERT_LE(walk.size(), cRef);
    ASSERT_GE(walk.size() + 3, cRef);
    const size_t nSkipped = cRef - walk.size();
    for (size_t i = 0; i < walk.size(); ++i)
        ASSERT_TRUE(walk[i] == all.substr((i + nSkipped) * cbPicture, cbPicture))
            << "picture " << i + nSkipped;
}

// Two recordings joined with cat, the second stamped from behind the first's
// start: the pictures follow on through the join, counted on, as ffmpeg's
// decode gives them, after Open and after a seek back to the start from
// inside the second part or from its end; a seek into the first part goes on
// through the join from the picture reached.
TEST_F(ExactPicturesTest, JoinedRecordingsFollowOnThroughTheJoinAfterOpenAndAfterASeekBack) {
    const LumaReference ref(Media("mpeg2_joined.ts.yuv"));
    ASSERT_EQ(100, ref.Count());
    CVideoFileDecoder* p = Open("mpeg2_joined.ts");
    ASSERT_NE(nullptr, p);
    ExpectEveryPictureOnceInOrder(p, ref);  // to the end
    p->SeekTime(0.0, 0);
    for (int i = 0; i < 70; ++i) ASSERT_EQ(1, p->SkipFrames(1));
    ASSERT_EQ(70, ref.Identify(p->GetFrame()));
    p->SeekTime(0.0, 0);
    ExpectEveryPictureOnceInOrder(p, ref);
    ASSERT_EQ(30, p->SeekFrame(30, 1));
    ExpectEveryPictureOnceInOrder(p, ref, 30);
}

// A stream that cannot seek: stepping after Open gives every picture once,
// with the counter at the picture shown.
TEST_F(ExactPicturesTest, PlayOnlyStreamReadsInOrderWithItsCounter) {
    const LumaReference ref(Media("play_only.h264.yuv"));
    CVideoFileDecoder* p = Open("play_only.h264");
    ASSERT_NE(nullptr, p);
    ASSERT_NE(0u, p->GetMediaFormat()->dwFlags & POMREL_MEDIA_FLAG_PLAY_ONLY);
    ExpectEveryPictureOnceInOrder(p, ref);
}
