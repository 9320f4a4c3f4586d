// Many decoders at once, through pomrel.so loaded by path: 16 threads, each
// with a decoder of its own on the same file and on different files, seeking
// at random (the seed is printed; POMREL_LOAD_SEED replays one), every
// picture checked against ffmpeg's decode.
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "QuietModuleFixture.h"
#include "ModuleDecoding.h"

namespace fs = std::filesystem;
using namespace pomrel_formats;

namespace {

const fs::path kMedia = fs::path(POMREL_TEST_DATA_DIR) / "formats";

using LoadTest = QuietModuleFixture;

// The files of the threads: eight on one file, one each on eight others.
const char* const kThreadFiles[] = {
    "mp4_h264_aac.mp4",    "mp4_h264_aac.mp4",      "mp4_h264_aac.mp4",  "mp4_h264_aac.mp4",
    "mp4_h264_aac.mp4",    "mp4_h264_aac.mp4",      "mp4_h264_aac.mp4",  "mp4_h264_aac.mp4",
    "mkv_h264_vorbis.mkv", "webm_vp8_vorbis.webm",  "avi_mpeg4_mp3.avi", "ts_h264_aac.ts",
    "mov_h264_pcm.mov",    "ogg_theora_vorbis.ogg", "flv_h264_aac.flv",  "mpg_mpeg2_mp2.mpg",
};
// Upper bound per thread: a thread stops at its first failure.
constexpr int kSeeksPerThread = 200;

TEST_F(LoadTest, SixteenThreadsSeekAtRandomEachOnItsOwnDecoder) {
    const char* pszSeed = getenv("POMREL_LOAD_SEED");
    const unsigned nSeed = pszSeed ? (unsigned)strtoul(pszSeed, NULL, 10) : std::random_device{}();
    std::cout << "seed " << nSeed << " (POMREL_LOAD_SEED=" << nSeed << " replays it)\n";
    RecordProperty("seed", (int)nSeed);

    // The references are complete before a thread starts, and the threads only read them, so the
    // map needs no lock. Each distinct file is decoded once: nine decodes serve the sixteen
    // threads.
    std::map<std::string, VideoReference> refs;
    for (const char* pszFile : kThreadFiles) {
        if (refs.count(pszFile)) continue;
        refs[pszFile] = DecodeVideo((kMedia / pszFile).string());
        ASSERT_FALSE(refs[pszFile].pictures.empty()) << pszFile;
    }

    std::atomic<int> nBad{0};
    // One slot per thread, sized beforehand: each thread writes its own string and the vector
    // never grows, so no mutex is needed. An empty string means success.
    std::vector<std::string> failures(std::size(kThreadFiles));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(kThreadFiles); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run; the rest is shared by reference and outlives them through the joins below.
        threads.emplace_back([&, i] {
            CoInitializeEx(NULL, COINIT_MULTITHREADED);
            const VideoReference& ref = refs.at(kThreadFiles[i]);
            const std::u16string wide = WideOf((kMedia / kThreadFiles[i]).string());
            // Each thread has its own generator, so its sequence does not depend on scheduling.
            // With seed 7, thread 3 draws from seed 10 on every replay.
            std::mt19937 random(nSeed + (unsigned)i);
            void* p = pfnCreateVideo(wide.c_str(), 0, 0, 0);
            auto* pDecoder = static_cast<VideoDecoder*>(p);
            if (!p) {
                failures[i] = "refused";
            } else {
                const VideoDecoderTable* t = VideoTable(p);
                const int nPictures = (int)ref.pictures.size();
                for (int k = 0; k < kSeeksPerThread && failures[i].empty(); ++k) {
                    const int nTarget = (int)(random() % (unsigned)nPictures);
                    std::string call;
                    if (random() % 2) {
                        call = "SeekFrame(" + std::to_string(nTarget) + ")";
                        t->SeekFrame(pDecoder, nTarget, 0);
                    } else {
                        // The time comes from ffmpeg's list, so both kinds of seek aim at a
                        // picture that exists.
                        const double dTime = ref.times[(size_t)nTarget];
                        call = "SeekTime(" + std::to_string(dTime) + ")";
                        t->SeekTime(pDecoder, dTime, 0);
                    }
                    const CapturedFrame* f = t->GetFrame(pDecoder);
                    if (!f) {
                        failures[i] = call + ": no picture";
                        break;
                    }
                    // The check ties the picture to the time in its own record; nTarget appears
                    // only in the failure's text.
                    DeliveredPicture d{PictureOf(f), f->rtStart, f->nWidth, f->nHeight};
                    const ::testing::AssertionResult match = PictureMatchesItsPosition(ref, d);
                    if (!match)
                        failures[i] = "seek " + std::to_string(k) + ", " + call + ": " + match.message();
                }
                // Reached after a failed seek as well, since the break leaves only the loop. The
                // decoder goes before CoUninitialize ends COM on this thread.
                pfnDestroyVideo(p);
            }
            if (!failures[i].empty()) ++nBad;
            CoUninitialize();
        });
    }
    // The joins come before the slots are read, so the main thread sees finished strings and
    // reports them in thread order.
    for (std::thread& th : threads) th.join();
    for (size_t i = 0; i < failures.size(); ++i)
        EXPECT_TRUE(failures[i].empty())
            << "thread " << i << " on " << kThreadFiles[i] << ": " << failures[i];
    EXPECT_EQ(0, nBad.load());
}

}  // namespace
