// The frame grabber on its own: type acceptance, the record and its block,
// and the fetch handshake between a streaming thread and the host's thread.
#include "GrabberFixture.h"
#include "PictureConvert.h"
#include "VideoFormatBlock.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

const GUID kSubtypeMP4V = {0x5634504D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubtypeMP3 = {0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct AcceptCase {
    const char* pszName;
    const GUID* pRequired;  // NULL: the default list
    CMediaType mt;
    HRESULT hrExpected;
};

TEST(GetFrameFilterTypes, AcceptsTheDefaultListOrOnlyTheRequiredSubtype) {
    const AcceptCase cases[] = {
        {"YUY2 by default", NULL, MakeVideoType(MEDIASUBTYPE_YUY2, kFourccYUY2, 16, 8, 2), S_OK},
        {"YV12 by default", NULL, MakeVideoType(MEDIASUBTYPE_YV12, kFourccYV12, 12, 8, 2), S_OK},
        {"UYVY by default", NULL, MakeVideoType(MEDIASUBTYPE_UYVY, 0x59565955, 16, 8, 2), S_OK},
        {"RGB24 by default", NULL, MakeVideoType(MEDIASUBTYPE_RGB24, BI_RGB, 24, 8, 2), S_OK},
        {"RGB32 by default", NULL, MakeVideoType(MEDIASUBTYPE_RGB32, BI_RGB, 32, 8, 2), S_OK},
        {"ARGB32 by default", NULL, MakeVideoType(MEDIASUBTYPE_ARGB32, BI_RGB, 32, 8, 2), S_OK},
        {"Y41P not by default", NULL, MakeVideoType(MEDIASUBTYPE_Y41P, kFourccY41P, 12, 8, 2), E_INVALIDARG},
        {"MPEG-4 never", NULL, MakeVideoType(kSubtypeMP4V, 0x5634504D, 24, 8, 2), E_INVALIDARG},
        {"PCM by default", NULL, MakeAudioType(MEDIASUBTYPE_PCM, 44100, 2, 16), S_OK},
        {"MP3 audio never", NULL, MakeAudioType(kSubtypeMP3, 44100, 2, 16), E_INVALIDARG},
        {"YV12 when YV12 is required", &MEDIASUBTYPE_YV12,
         MakeVideoType(MEDIASUBTYPE_YV12, kFourccYV12, 12, 8, 2), S_OK},
        {"YUY2 when YV12 is required", &MEDIASUBTYPE_YV12,
         MakeVideoType(MEDIASUBTYPE_YUY2, kFourccYUY2, 16, 8, 2), E_INVALIDARG},
        {"Y41P when required", &MEDIASUBTYPE_Y41P, MakeVideoType(MEDIASUBTYPE_Y41P, kFourccY41P, 12, 8, 2),
         S_OK},
        {"PCM when YV12 is required", &MEDIASUBTYPE_YV12, MakeAudioType(MEDIASUBTYPE_PCM, 8000, 1, 8),
         E_INVALIDARG},
    };
    for (const AcceptCase& c : cases) {
        Grabber grabber;
        if (c.pRequired != NULL) grabber->SetSubtype(*c.pRequired);
        EXPECT_EQ(grabber->CheckInputType(&c.mt), c.hrExpected) << c.pszName;
        // The last accepted type is the current one; a refused one leaves it.
        const bool bCurrent = IsEqualGUID(grabber->GetMediaType()->subtype, c.mt.subtype);
        EXPECT_EQ(bCurrent, c.hrExpected == S_OK) << c.pszName;
    }
    Grabber grabber;
    EXPECT_EQ(grabber->CheckInputType(NULL), E_POINTER);
    EXPECT_EQ(grabber->SetCaptureFormat(NULL), E_POINTER);
    EXPECT_EQ(grabber->Transform(NULL), E_POINTER);
}

TEST(GetFrameFilterTypes, MissingFrameRateBecomesThirtyPerSecondInBothVideoFormats) {
    for (bool bVideoInfo2 : {false, true}) {
        for (REFERENCE_TIME rtAvg : {REFERENCE_TIME(0), REFERENCE_TIME(400000)}) {
            Grabber grabber;
            CMediaType mt = MakeVideoType(MEDIASUBTYPE_YUY2, kFourccYUY2, 16, 8, 2, rtAvg, bVideoInfo2);
            ASSERT_EQ(grabber->CheckInputType(&mt), S_OK);
            VideoFormatBlock block;
            ASSERT_TRUE(ReadVideoFormatBlock(*grabber->GetMediaType(), &block));
            EXPECT_EQ(block.rtAvgTimePerFrame, rtAvg == 0 ? 333333 : rtAvg) << "VideoInfo2 " << bVideoInfo2;
        }
    }
}

TEST(GetFrameFilterRecord, StartsZeroedAndAudioFormatIsWrittenOnConnection) {
    Grabber grabber;
    const CapturedFrame zero = {};
    EXPECT_EQ(memcmp(&grabber.Frame(), &zero, sizeof(zero)), 0);

    CMediaType mt = MakeAudioType(MEDIASUBTYPE_PCM, 48000, 2, 24);
    ASSERT_EQ(grabber->CheckInputType(&mt), S_OK);
    EXPECT_EQ(grabber.Frame().nKind, 0);
    EXPECT_EQ(grabber.Frame().nSampleRate, 48000);
    EXPECT_EQ(grabber.Frame().nChannels, 2);
    EXPECT_EQ(grabber.Frame().nBitsPerSample, 24u);
}

TEST(GetFrameFilterRecord, PictureFieldsTimesAndPlaneLayout) {
    Grabber grabber;
    CMediaType mt = MakeVideoType(MEDIASUBTYPE_YUY2, kFourccYUY2, 16, 5, 3);
    ASSERT_EQ(grabber->CheckInputType(&mt), S_OK);
    grabber->StartFreeRun();

    grabber->SetStartTime(50000000);
    EXPECT_EQ(grabber.Frame().rtStart, 50000000);
    EXPECT_EQ(grabber.Frame().rtStartCopy, 50000000);

    ASSERT_EQ(grabber.Deliver(5 * 2 * 3, 0, 400000, 0x80), S_OK);
    const CapturedFrame& f = grabber.Frame();
    EXPECT_EQ(f.nKind, 2);
    EXPECT_EQ(f.nFixed1, 1);
    EXPECT_EQ(f.nFixed2, 2);
    EXPECT_EQ(f.nWidth, 5);
    EXPECT_EQ(f.nHeight, 3);
    EXPECT_EQ(f.nStrideY, 5);
    EXPECT_EQ(f.nStrideU, 3);
    EXPECT_EQ(f.nStrideV, 3);
    EXPECT_EQ(f.pV, f.pY + 15);
    EXPECT_EQ(f.pU, f.pV + 6);
    EXPECT_EQ(f.rtStart, 50000000);
    EXPECT_EQ(f.rtStartCopy, 50000000);
    EXPECT_EQ(f.nDuration, 400000);

    // The header in front of the planes describes the YV12 picture.
    BITMAPINFOHEADER bmi;
    memcpy(&bmi, f.pY - sizeof(bmi), sizeof(bmi));
    EXPECT_EQ(bmi.biCompression, kFourccYV12);
    EXPECT_EQ(bmi.biBitCount, 12);
    EXPECT_EQ(bmi.biSizeImage, 15u + 2 * 6);

    // A sample without times counts as 0 to 0.
    ASSERT_EQ(grabber.Deliver(5 * 2 * 3, -1, -1), S_OK);
    EXPECT_EQ(grabber.Frame().rtStart, 50000000);
    EXPECT_EQ(grabber.Frame().nDuration, 0);
}

TEST(GetFrameFilterRecord, PictureBlockGrowsButNeverShrinks) {
    Grabber grabber(320 * 240 * 2);
    grabber->StartFreeRun();
    CMediaType big = MakeVideoType(MEDIASUBTYPE_YUY2, kFourccYUY2, 16, 320, 240);
    ASSERT_EQ(grabber->CheckInputType(&big), S_OK);
    ASSERT_EQ(grabber.Deliver(320 * 240 * 2, 0, 1), S_OK);
    BYTE* pBigPlanes = grabber.Frame().pY;
    // 320 x 240 + 2 x 120 x 160 + 104 bytes: header, planes, 64 spare bytes.
    BITMAPINFOHEADER bmi;
    memcpy(&bmi, pBigPlanes - sizeof(bmi), sizeof(bmi));
    EXPECT_EQ(bmi.biSizeImage + 104, 115304u);

    CMediaType small = MakeVideoType(MEDIASUBTYPE_YUY2, kFourccYUY2, 16, 160, 120);
    ASSERT_EQ(grabber->CheckInputType(&small), S_OK);
    ASSERT_EQ(grabber.Deliver(160 * 120 * 2, 0, 1), S_OK);
    EXPECT_EQ(grabber.Frame().pY, pBigPlanes) << "the larger block stays";
    EXPECT_EQ(grabber.Frame().nWidth, 160);
}

TEST(GetFrameFilterRecord, RecordStaysReadableAcrossBlockReplacements) {
    // Larger types replace the block; until the next picture the record still
    // names the old planes, which must stay readable however many growing
    // types come before it (the sanitizer build catches a read of a freed
    // block here).
    for (int nGrowths : {1, 2, 3}) {
        SCOPED_TRACE(nGrowths);
        Grabber grabber(64 * 64 * 2);
        grabber->StartFreeRun();
        CMediaType small = MakeVideoType(MEDIASUBTYPE_YUY2, kFourccYUY2, 16, 8, 8);
        ASSERT_EQ(grabber->CheckInputType(&small), S_OK);
        ASSERT_EQ(grabber.Deliver(8 * 8 * 2, 0, 1, 0x42), S_OK);
        const BYTE* pOldY = grabber.Frame().pY;

        LONG nSide = 8;
        for (int i = 0; i < nGrowths; ++i) {
            nSide *= 2;
            CMediaType bigger = MakeVideoType(MEDIASUBTYPE_YUY2, kFourccYUY2, 16, nSide, nSide);
            ASSERT_EQ(grabber->CheckInputType(&bigger), S_OK);
        }
        EXPECT_EQ(grabber.Frame().pY, pOldY);
        EXPECT_EQ(grabber.Frame().nWidth, 8);
        EXPECT_EQ(pOldY[0], 0x42);
        EXPECT_EQ(pOldY[8 * 8 - 1], 0x42);

        ASSERT_EQ(grabber.Deliver(nSide * nSide * 2, 0, 1, 0x43), S_OK);
        EXPECT_NE(grabber.Frame().pY, pOldY);
        EXPECT_EQ(grabber.Frame().nWidth, nSide);
        EXPECT_EQ(grabber.Frame().pY[nSide * nSide - 1], 0x43);
    }
}

TEST(GetFrameFilterRecord, AnEmptyFirstAudioSampleAllocatesNoBlock) {
    // No room is needed for no bytes: the record says 0 bytes at NULL until
    // sound arrives.
    Grabber grabber;
    grabber->StartFreeRun();
    CMediaType mt = MakeAudioType(MEDIASUBTYPE_PCM, 44100, 2, 16);
    ASSERT_EQ(grabber->CheckInputType(&mt), S_OK);

    ASSERT_EQ(grabber.Deliver(0, 0, 10), S_OK);
    EXPECT_EQ(grabber.Frame().nKind, 3);
    EXPECT_EQ(grabber.Frame().nDataLength, 0u);
    EXPECT_EQ(grabber.Frame().nBufferSize, 0);
    EXPECT_EQ(grabber.Frame().pData, nullptr);

    // The next sample of sound gets its block as usual.
    ASSERT_EQ(grabber.Deliver(1000, 10, 20, 7), S_OK);
    EXPECT_EQ(grabber.Frame().nBufferSize, 1064);
    ASSERT_NE(grabber.Frame().pData, nullptr);
    EXPECT_EQ(grabber.Frame().pData[999], 7);
}

TEST(GetFrameFilterRecord, AudioBlockKeepsItsLargestSize) {
    Grabber grabber;
    grabber->StartFreeRun();
    CMediaType mt = MakeAudioType(MEDIASUBTYPE_PCM, 44100, 2, 16);
    ASSERT_EQ(grabber->CheckInputType(&mt), S_OK);

    ASSERT_EQ(grabber.Deliver(1000, 0, 10, 7), S_OK);
    EXPECT_EQ(grabber.Frame().nKind, 3);
    EXPECT_EQ(grabber.Frame().nBufferSize, 1064);
    EXPECT_EQ(grabber.Frame().nDataLength, 1000u);
    EXPECT_EQ(grabber.Frame().pData[999], 7);

    ASSERT_EQ(grabber.Deliver(8192, 0, 10), S_OK);
    ASSERT_EQ(grabber.Deliver(4096, 0, 10), S_OK);
    EXPECT_EQ(grabber.Frame().nBufferSize, 8256);
    EXPECT_EQ(grabber.Frame().nDataLength, 4096u);
}

TEST(GetFrameFilterRecord, FieldModeOneToFourIsAppliedAndOthersAreNot) {
    // A 2 x 4 YV12 picture whose luma rows are 10, 50, 31, 90.
    const BYTE picture[] = {10, 10, 50, 50, 31, 31, 90, 90, 1, 2, 3, 4};
    struct Case {
        int nMode;
        BYTE abRows[4];
    } const cases[] = {
        {0, {10, 50, 31, 90}}, {1, {10, 10, 31, 31}}, {3, {10, 20, 31, 90}}, {5, {10, 50, 31, 90}}};
    for (const Case& c : cases) {
        Grabber grabber;
        grabber->StartFreeRun();
        CMediaType mt = MakeVideoType(MEDIASUBTYPE_YV12, kFourccYV12, 12, 2, 4);
        ASSERT_EQ(grabber->CheckInputType(&mt), S_OK);
        grabber->SetFieldMode(c.nMode);
        ASSERT_EQ(grabber.Deliver(sizeof(picture), 0, 1, 0, picture), S_OK);
        for (int nRow = 0; nRow < 4; ++nRow)
            EXPECT_EQ(grabber.Frame().pY[nRow * 2], c.abRows[nRow]) << "mode " << c.nMode << " row " << nRow;
    }
}

TEST(GetFrameFilterRecord, FieldModeAppliesToTopDownPictures) {
    // A top-down RGB32 picture (negative height), 2 x 4, of four grey rows:
    // its record keeps the height's sign, its planes run top-down as always.
    const BYTE abGrey[] = {20, 100, 60, 200};
    BYTE picture[2 * 4 * 4];
    for (int i = 0; i < 2 * 4 * 4; ++i) picture[i] = abGrey[i / 8];
    Grabber grabber;
    grabber->StartFreeRun();
    CMediaType mt = MakeVideoType(MEDIASUBTYPE_RGB32, BI_RGB, 32, 2, -4);
    ASSERT_EQ(grabber->CheckInputType(&mt), S_OK);
    ASSERT_EQ(grabber.Deliver(sizeof(picture), 0, 1, 0, picture), S_OK);
    const CapturedFrame& frame = grabber.Frame();
    ASSERT_EQ(frame.nHeight, -4);
    const BYTE abPlain[4] = {frame.pY[0], frame.pY[2], frame.pY[4], frame.pY[6]};
    ASSERT_LT(abPlain[0], abPlain[1]);  // the rows differ, top row first

    grabber->SetFieldMode(1);
    ASSERT_EQ(grabber.Deliver(sizeof(picture), 1, 2, 0, picture), S_OK);
    for (int nRow = 0; nRow < 4; ++nRow)
        EXPECT_EQ(grabber.Frame().pY[nRow * 2], abPlain[nRow & ~1]) << "row " << nRow;
}

// ---------------------------------------------------------------------------
// The handshake
// ---------------------------------------------------------------------------

// Delivers numbered samples (start time = 1000 x number) until told to stop.
class StreamingThread {
  public:
    explicit StreamingThread(Grabber& grabber) : m_grabber(grabber), m_thread([this] { Run(); }) {}
    ~StreamingThread() { Finish(); }

    // Stops the grabber so that a waiting Transform returns, and joins.
    void Finish() {
        if (!m_thread.joinable()) return;
        m_bQuit = true;
        m_grabber->Stop();
        m_thread.join();
    }
    int Delivered() const { return m_nDelivered.load(); }

  private:
    void Run() {
        for (int i = 0; !m_bQuit; ++i) {
            m_grabber.Deliver(16, REFERENCE_TIME(i) * 1000, REFERENCE_TIME(i) * 1000 + 1000);
            ++m_nDelivered;
        }
    }

    Grabber& m_grabber;
    std::atomic<bool> m_bQuit{false};
    std::atomic<int> m_nDelivered{0};
    std::thread m_thread;
};

int SampleNumber(const Grabber& grabber) { return static_cast<int>(grabber.Frame().rtStart / 1000); }

void ConnectAudio(Grabber& grabber) {
    CMediaType mt = MakeAudioType(MEDIASUBTYPE_PCM, 8000, 1, 16);
    ASSERT_EQ(grabber->CheckInputType(&mt), S_OK);
}

TEST(GetFrameFilterHandshake, EachWaitedFetchCapturesExactlyTheNextSample) {
    for (const bool bOneCpu : {false, true}) {
        SCOPED_TRACE(bOneCpu ? "on one CPU" : "on every CPU");
        std::unique_ptr<OnOneCpu> placement(bOneCpu ? new OnOneCpu : nullptr);
        Grabber grabber;
        ConnectAudio(grabber);
        StreamingThread stream(grabber);
        for (int i = 0; i < 500; ++i) {
            ASSERT_EQ(grabber->NextFrame(TRUE), S_OK);
            ASSERT_EQ(SampleNumber(grabber), i);
        }
        // Nothing moves until the next request.
        Sleep(20);
        EXPECT_EQ(SampleNumber(grabber), 499);
        EXPECT_EQ(stream.Delivered(), 500);
    }
}

TEST(GetFrameFilterHandshake, FreeRunLeavesNoReleaseBehindForThePacedState) {
    Grabber grabber;
    ConnectAudio(grabber);
    StreamingThread stream(grabber);
    ASSERT_EQ(grabber->NextFrame(TRUE), S_OK);
    for (int nRound = 0; nRound < 200; ++nRound) {
        grabber->StartFreeRun();
        EXPECT_EQ(grabber->NextFrame(TRUE), S_OK);  // returns at once in free run
        Sleep(nRound % 3);
        grabber->StopFreeRun();
        if (nRound % 2 == 0) {
            // Paced again: the sample in flight may finish, nothing after it
            // passes without a request.
            const int nAtStop = stream.Delivered();
            Sleep(10);
            EXPECT_LE(stream.Delivered() - nAtStop, 1) << "round " << nRound;
        }
        // Fetches right away: each gives the sample after the previous one.
        ASSERT_EQ(grabber->NextFrame(TRUE), S_OK);
        const int nFirst = SampleNumber(grabber);
        ASSERT_EQ(grabber->NextFrame(TRUE), S_OK);
        EXPECT_EQ(SampleNumber(grabber), nFirst + 1) << "round " << nRound;
    }
}

TEST(GetFrameFilterHandshake, UnwaitedReleaseAndFreeRunReturnAtOnce) {
    Grabber grabber;
    ConnectAudio(grabber);
    // Nobody streams: a fetch without waiting, and any fetch in free run, still return.
    EXPECT_EQ(grabber->NextFrame(FALSE), S_OK);
    grabber->StartFreeRun();
    EXPECT_EQ(grabber->NextFrame(TRUE), S_OK);
}

TEST(GetFrameFilterHandshake, EndOfStreamFailsEveryFetchUntilFreeRunStopOrPause) {
    struct Case {
        const char* pszName;
        void (*pfnLeave)(CGetFrameFilter*);
        HRESULT hrAfter;  // NextFrame (FALSE) afterwards
    } const cases[] = {
        {"StartFreeRun", [](CGetFrameFilter* p) { p->StartFreeRun(); }, S_OK},
        {"Stop", [](CGetFrameFilter* p) { p->Stop(); }, E_FAIL},  // stopped fails on its own
        {"Pause", [](CGetFrameFilter* p) { p->Pause(); }, S_OK},
    };
    for (const Case& c : cases) {
        Grabber grabber;
        ConnectAudio(grabber);
        grabber->EndOfStream();
        EXPECT_TRUE(grabber->IsEndOfStream()) << c.pszName;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(grabber->NextFrame(TRUE), E_FAIL) << c.pszName;
        c.pfnLeave(grabber.Filter());
        EXPECT_FALSE(grabber->IsEndOfStream()) << c.pszName;
        EXPECT_EQ(grabber->NextFrame(FALSE), c.hrAfter) << c.pszName;
        grabber->Stop();
    }
}

TEST(GetFrameFilterHandshake, StopEndsAWaitingFetchWithFailureAndFreesTheStreamingThread) {
    Grabber grabber;
    ConnectAudio(grabber);
    std::atomic<HRESULT> hrFetch{S_FALSE};
    std::thread host([&] { hrFetch = grabber->NextFrame(TRUE); });
    Sleep(50);
    EXPECT_EQ(hrFetch.load(), S_FALSE) << "the fetch waits for a sample";
    grabber->Stop();
    host.join();
    EXPECT_EQ(hrFetch.load(), E_FAIL);

    // A streaming thread waiting for a release is let go by Stop as well.
    grabber->Pause();
    std::atomic<bool> bDelivered{false};
    std::thread streaming([&] {
        grabber.Deliver(16, 0, 1);
        bDelivered = true;
    });
    Sleep(50);
    EXPECT_FALSE(bDelivered.load());
    grabber->Stop();
    streaming.join();
    EXPECT_TRUE(bDelivered.load());
}

TEST(GetFrameFilterHandshake, ASampleThatAStopLetsThroughLeavesTheRecordAlone) {
    Grabber grabber;
    ConnectAudio(grabber);
    StreamingThread stream(grabber);
    ASSERT_EQ(grabber->NextFrame(TRUE), S_OK);
    ASSERT_EQ(SampleNumber(grabber), 0);
    Sleep(20);  // the next sample now waits in Transform
    grabber->Stop();
    // It passes, with every later one, while stopped.
    for (DWORD dwStart = GetTickCount(); stream.Delivered() <= 2 && GetTickCount() - dwStart < 10000;)
        Sleep(1);
    EXPECT_GT(stream.Delivered(), 2);
    EXPECT_EQ(SampleNumber(grabber), 0) << "the record still holds the sample the host fetched";
    stream.Finish();
}

TEST(GetFrameFilterHandshake, EndOfStreamReleasesAWaitingFetch) {
    Grabber grabber;
    ConnectAudio(grabber);
    std::atomic<HRESULT> hrFetch{S_FALSE};
    std::thread host([&] { hrFetch = grabber->NextFrame(TRUE); });
    Sleep(30);
    grabber->EndOfStream();
    host.join();
    // Released by the end of the stream rather than a capture: the fetch fails
    // (it must not hand out the old record as a new sample), and so do later ones.
    EXPECT_EQ(hrFetch.load(), E_FAIL);
    EXPECT_EQ(grabber.Frame().nKind, 0);
    EXPECT_EQ(grabber->NextFrame(TRUE), E_FAIL);
}

TEST(GetFrameFilterHandshake, TheLastSampleIsFetchedOnceBeforeTheEndOfStream) {
    // A stream of three samples then its end, racing the host's fetches: the
    // host gets each sample once, then failure, however the end falls.
    for (int nRound = 0; nRound < 200; ++nRound) {
        Grabber grabber;
        ConnectAudio(grabber);
        std::thread streaming([&] {
            for (REFERENCE_TIME i = 0; i < 3; ++i) grabber.Deliver(16, i * 1000, i * 1000 + 1000);
            grabber->EndOfStream();
        });
        std::vector<int> fetched;
        while (grabber->NextFrame(TRUE) == S_OK) fetched.push_back(SampleNumber(grabber));
        streaming.join();
        EXPECT_EQ(fetched, (std::vector<int>{0, 1, 2})) << "round " << nRound;
        grabber->Stop();
    }
}

}  // namespace
