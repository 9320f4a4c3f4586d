/*
 * Drives the decoders through the function tables that their objects point to, and compares what
 * they deliver with ffmpeg's decode. The video path copies each frame into a DeliveredPicture
 * while walking, then looks it up in the reference by its bytes and checks its time and order. The
 * audio path gathers all PCM into one string and compares it with a reference decoded at the same
 * sample depth. Both walks consume the decoder's position, so they expect one that is freshly
 * opened.
 */
#include "ModuleDecoding.h"

#include <stdlib.h>

#include <algorithm>

namespace pomrel_formats {

// The object's first word is the pointer to its table, so the object's address is read as a
// pointer to that pointer.
const VideoDecoderTable* VideoTable(void* p) { return *reinterpret_cast<const VideoDecoderTable* const*>(p); }
const AudioDecoderVtbl* AudioTable(void* p) { return *reinterpret_cast<const AudioDecoderVtbl* const*>(p); }

std::string PictureOf(const CapturedFrame* f) {
    std::string out;
    const size_t w = (size_t)f->nWidth, h = (size_t)std::abs(f->nHeight);
    // Chroma sizes round up, so odd sizes keep their last column and row: 5x3 gives two chroma
    // planes of 3x2, 27 bytes in all. Rows are copied without their stride padding.
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (size_t r = 0; r < h; ++r) out.append(reinterpret_cast<const char*>(f->pY + r * f->nStrideY), w);
    for (size_t r = 0; r < ch; ++r) out.append(reinterpret_cast<const char*>(f->pU + r * f->nStrideU), cw);
    for (size_t r = 0; r < ch; ++r) out.append(reinterpret_cast<const char*>(f->pV + r * f->nStrideV), cw);
    return out;
}

namespace {

DeliveredPicture Deliver(const CapturedFrame* f) {
    DeliveredPicture d;
    d.picture = PictureOf(f);
    d.rtStart = f->rtStart;
    d.nWidth = f->nWidth;
    d.nHeight = f->nHeight;
    return d;
}

}  // namespace

std::vector<DeliveredPicture> WalkPictures(VideoDecoder* pDecoder, size_t nLimit) {
    std::vector<DeliveredPicture> walk;
    const VideoDecoderTable* t = VideoTable(pDecoder);
    const CapturedFrame* f = t->GetFrame(pDecoder);
    if (!f || f->nKind != POMREL_FRAME_PICTURE) return walk;
    walk.push_back(Deliver(f));
    // The limit is tested first, so a full walk does not advance the decoder once more.
    while (walk.size() < nLimit && t->SkipFrames(pDecoder, 1) == 1)
        walk.push_back(Deliver(t->GetFrame(pDecoder)));
    return walk;
}

::testing::AssertionResult PictureMatchesItsPosition(const VideoReference& ref, const DeliveredPicture& d) {
    const int nFound = ref.Find(d.picture);
    if (nFound < 0) return ::testing::AssertionFailure() << "a picture that ffmpeg's decode does not hold";
    if ((size_t)nFound >= ref.times.size()) return ::testing::AssertionFailure() << "ffmpeg gave no time";
    const double dTime = (double)d.rtStart / 1e7;
    // Times are in seconds, from units of 100 ns. At 25 frames per second the tolerance is 0.02 s,
    // so a picture due at 0.40 s must lie strictly between 0.38 and 0.42; the same 0.02 s serves
    // when the rate is unknown.
    const double dHalfFrame = ref.dFrameRate > 0 ? 0.5 / ref.dFrameRate : 0.02;
    if (std::abs(dTime - ref.times[(size_t)nFound]) >= dHalfFrame)
        return ::testing::AssertionFailure()
               << "ffmpeg's picture " << nFound << " (at " << ref.times[(size_t)nFound] << " s) delivered at "
               << dTime << " s";
    return ::testing::AssertionSuccess();
}

void ExpectWalkMatches(const VideoReference& ref, const std::vector<DeliveredPicture>& walk) {
    ASSERT_FALSE(ref.pictures.empty()) << "ffmpeg decoded no picture";
    ASSERT_EQ(ref.pictures.size(), ref.times.size()) << "ffmpeg's pictures and their times";
    ASSERT_FALSE(walk.empty()) << "the decoder delivered no picture";
    EXPECT_EQ(ref.nWidth, walk[0].nWidth);
    EXPECT_EQ(ref.nHeight, std::abs(walk[0].nHeight));
    int nLast = -1;
    for (size_t i = 0; i < walk.size(); ++i) {
        const int nFound = ref.Find(walk[i].picture);
        ASSERT_TRUE(PictureMatchesItsPosition(ref, walk[i])) << "step " << i;
        // Only step 1 may repeat a picture: indexes 0, 0, 1, 2 pass, while 0, 1, 1 fails at step
        // 2, where 2 is expected.
        const bool bPrimedAgain = i == 1 && nFound == nLast;
        if (i > 0 && !bPrimedAgain) {
            ASSERT_EQ(nLast + 1, nFound) << "step " << i << ": pictures out of order or left out";
        }
        nLast = nFound;
    }
    EXPECT_EQ((int)ref.pictures.size() - 1, nLast) << "the walk ended before ffmpeg's last picture";
}

std::string ReadAllPcm(AudioDecoder* pDecoder, size_t cbLimit) {
    std::string pcm;
    const AudioDecoderVtbl* t = AudioTable(pDecoder);
    // The limit is tested between records, so the last one may carry the result past it.
    while (pcm.size() < cbLimit) {
        const CapturedFrame* f = t->GetFrame(pDecoder);
        if (!f) break;
        if (f->nKind != POMREL_FRAME_AUDIO) {
            ADD_FAILURE() << "a record of kind " << f->nKind << " from the audio decoder";
            break;
        }
        pcm.append(reinterpret_cast<const char*>(f->pData), f->nDataLength);
    }
    return pcm;
}

void ExpectPcmMatches(AudioDecoder* pDecoder, const std::string& path) {
    const AudioMediaFormat format = *AudioTable(pDecoder)->GetMediaFormat(pDecoder);
    const AudioReference ref = DecodeAudio(path, (int)format.nBitsPerSample);
    ASSERT_FALSE(ref.pcm.empty()) << "ffmpeg decoded no sound";
    EXPECT_EQ((uint32_t)ref.nSampleRate, format.nSampleRate);
    EXPECT_EQ((uint32_t)ref.nChannels, format.nChannels);
    const std::string pcm = ReadAllPcm(pDecoder);
    // At least 1, so that a depth below 8 bits does not divide by zero. At 16 bits a difference at
    // byte 101 is reported as sample 50, counting each channel's value separately.
    const size_t cbSample = std::max<size_t>(1, format.nBitsPerSample / 8);
    // Only the common length is compared here; a missing or surplus tail shows in the sample count
    // below.
    const size_t n = std::min(pcm.size(), ref.pcm.size());
    const auto diff = std::mismatch(pcm.begin(), pcm.begin() + (ptrdiff_t)n, ref.pcm.begin());
    EXPECT_EQ(diff.first, pcm.begin() + (ptrdiff_t)n)
        << "first sample that differs: " << (diff.first - pcm.begin()) / (ptrdiff_t)cbSample << " of "
        << ref.pcm.size() / cbSample;
    EXPECT_EQ(ref.pcm.size() / cbSample, pcm.size() / cbSample) << "samples delivered";
}

}  // namespace pomrel_formats
