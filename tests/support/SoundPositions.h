// The sample-position media (tests/media/make_position_media.sh: one chirp
// that never repeats, in every codec, with NAME.ref ffmpeg's whole-file
// decode) and how a window of sound compares with that decode. Shared by the
// decoder's and the host's position tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ParamNames.h"

namespace sound_positions {

struct Codec {
    const char* name;
    // Largest sample difference allowed at the right place: 0 for lossless
    // codecs and for decoders whose state the preroll rebuilds exactly. AAC's
    // noise substitution and AC-3's dither of unallocated mantissas draw on a
    // random generator that runs on from the start of the stream, so a
    // decode from elsewhere fills those bands with other noise (the tail of
    // the chirp above all).
    int nTolerance;
};

inline const std::vector<Codec>& Codecs() {
    static const std::vector<Codec> codecs = {
        {"pos_s16.wav", 0}, {"pos_u8.wav", 0},     {"pos_s24.wav", 0},   {"pos_s32.wav", 0},
        {"pos_51.wav", 0},  {"pos_f32.wav", 0},    {"pos.au", 0},        {"pos_s16.mkv", 0},
        {"pos_s16.flv", 0}, {"pos_alac.m4a", 0},   {"pos.flac", 0},      {"pos_flac.mka", 0},
        {"pos.mp3", 0},     {"pos_aac.m4a", 1024}, {"pos_aac.ts", 1024}, {"pos.opus", 0},
        {"pos.webm", 0},    {"pos.ogg", 0},        {"pos.ac3", 8},       {"pos.eac3", 8},
        {"pos.wma", 0},     {"pos_51.ac3", 128},   {"pos.tta", 0},       {"pos_tta.mka", 0},
        {"pos_1s.wv", 0},   {"pos_s16_1s.mkv", 0}, {"pos_s16.gxf", 0},
    };
    return codecs;
}

inline const std::filesystem::path& MediaDir() {
    static const std::filesystem::path dir = std::filesystem::path(POMREL_TEST_DATA_DIR) / "media";
    return dir;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> Reference(const Codec& codec) {
    return ReadBytes(MediaDir() / (std::string(codec.name) + ".ref"));
}

// Interleaved integer PCM as the decoders deliver it.
struct Pcm {
    const uint8_t* pData = nullptr;
    size_t cb = 0;
    uint32_t nChannels = 0, nBits = 0, nRate = 0;
    size_t FrameBytes() const { return nChannels * (nBits / 8); }
    int64_t Frames() const { return FrameBytes() ? static_cast<int64_t>(cb / FrameBytes()) : 0; }
    // Value i, counting every channel, centred on 0.
    int32_t Sample(size_t i) const {
        const int cbSample = static_cast<int>(nBits / 8);
        uint32_t n = 0;
        for (int k = cbSample - 1; k >= 0; --k) n = n << 8 | pData[i * cbSample + k];
        if (nBits == 8) return static_cast<int32_t>(n) - 128;
        const int nShift = 32 - static_cast<int>(nBits);
        return static_cast<int32_t>(n << nShift) >> nShift;
    }
};

// The same format over other bytes.
inline Pcm Over(const Pcm& format, const std::vector<uint8_t>& data) {
    Pcm pcm = format;
    pcm.pData = data.data();
    pcm.cb = data.size();
    return pcm;
}

// Largest difference between cFrames of got and ref from ref's frame nAt.
inline int64_t MaxDiff(const Pcm& got, const Pcm& ref, int64_t nAt, int64_t cFrames) {
    int64_t nMax = 0;
    const size_t cPer = got.nChannels;
    for (size_t i = 0; i < static_cast<size_t>(cFrames) * cPer; ++i) {
        const int64_t d =
            static_cast<int64_t>(got.Sample(i)) - ref.Sample(static_cast<size_t>(nAt) * cPer + i);
        nMax = std::max(nMax, d < 0 ? -d : d);
    }
    return nMax;
}

// How a window of sound compares with the reference.
struct Comparison {
    int64_t nLag = 0;       // frames: the window matches best this far after where it belongs
    int64_t nMaxDiff = 0;   // largest sample difference at that lag
    int64_t nDiffHere = 0;  // largest sample difference where it belongs
    double LagMs(uint32_t nRate) const { return nLag * 1000.0 / nRate; }
};

// got against ref from ref's frame nFirst on; where they differ, the lag of
// up to 0.4 s either way at which the window's start matches best.
inline Comparison Compare(const Pcm& got, const Pcm& ref, int64_t nFirst) {
    Comparison c;
    const int64_t cRef = ref.Frames();
    c.nDiffHere = c.nMaxDiff = MaxDiff(got, ref, nFirst, std::min(got.Frames(), cRef - nFirst));
    if (c.nDiffHere == 0) return c;
    const int64_t cProbe = std::min<int64_t>(got.Frames(), 2048);
    const int64_t nSpan = got.nRate * 4 / 10;
    for (int64_t nLag = -nSpan; nLag <= nSpan; ++nLag) {
        const int64_t nAt = nFirst + nLag;
        if (nAt < 0 || nAt + cProbe > cRef) continue;
        const int64_t d = MaxDiff(got, ref, nAt, cProbe);
        if (d < c.nMaxDiff || (d == c.nMaxDiff && std::llabs(nLag) < std::llabs(c.nLag))) {
            c.nMaxDiff = d;
            c.nLag = nLag;
        }
    }
    return c;
}

}  // namespace sound_positions
