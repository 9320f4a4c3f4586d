// BT.601 studio-range RGB to YCbCr in 1/16384 units, exact integer products.
// Six of the nine products per pixel come from constant tables (read-only
// data, built by the compiler); the other three are multiplied out.
#pragma once

#include <stdint.h>

// Luma and chroma from B, G, R; each result is (sum >> 14) + its bias.
constexpr int32_t kYB = 1606, kYG = 8258, kYR = 4211;
constexpr int32_t kUB = 7193, kUG = -4768, kUR = -2425;
constexpr int32_t kVB = -1163, kVG = -6029, kVR = 7193;

template <int32_t C>
struct CoefficientTable {
    int32_t a[256];
    constexpr CoefficientTable() : a() {
        for (int32_t i = 0; i < 256; ++i) a[i] = i * C;
    }
};

inline constexpr CoefficientTable<kUB> kMul7193{};  // also kVR
inline constexpr CoefficientTable<kYG> kMul8258{};
inline constexpr CoefficientTable<-kVB> kMul1163{};
inline constexpr CoefficientTable<kYB> kMul1606{};
inline constexpr CoefficientTable<-kUG> kMul4768{};

static_assert(kMul7193.a[255] == 1834215 && kMul8258.a[255] == 2105790 && kMul1163.a[255] == 296565 &&
                  kMul1606.a[255] == 409530 && kMul4768.a[255] == 1215840,
              "coefficient tables");

// >> on negative values is arithmetic (towards minus infinity) with the
// compilers we build with; C++20 makes it the rule.
inline int RgbLuma(int b, int g, int r) { return ((kMul1606.a[b] + kMul8258.a[g] + kYR * r) >> 14) + 16; }
inline int RgbChromaU(int b, int g, int r) { return ((kMul7193.a[b] - kMul4768.a[g] + kUR * r) >> 14) + 128; }
inline int RgbChromaV(int b, int g, int r) { return ((kMul7193.a[r] + kVG * g - kMul1163.a[b]) >> 14) + 128; }

// The same coefficients as the 32-bit words that the SIMD kernels broadcast:
// pmaddwd factors for the (B, R) and (G, x) 16-bit lane pairs of a BGRx pixel,
// the biases before the shift, and two lane masks.
enum RgbLaneWord {
    kLaneYBR,
    kLaneYG,
    kLaneUBR,
    kLaneUG,
    kLaneVBR,
    kLaneVG,
    kLaneYBias,
    kLaneCBias,
    kLaneOnes16,
    kLaneByteLow,
    kRgbLaneWords
};

constexpr int32_t LanePair(int32_t lo, int32_t hi) {
    return static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xFFFF));
}

inline constexpr int32_t kRgbLaneWord[kRgbLaneWords] = {
    LanePair(kYB, kYR), LanePair(kYG, 0), LanePair(kUB, kUR), LanePair(kUG, 0), LanePair(kVB, kVR),
    LanePair(kVG, 0),   16 << 14,         128 << 14,          0x00010001,       0x00FF00FF,
};
