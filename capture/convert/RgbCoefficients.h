// BT.601 studio-range RGB to YCbCr in 1/16384 units, exact integer products.
// Six of the nine products per pixel come from constant tables (read-only
// data, built by the compiler); the other three are multiplied out.
#pragma once

#include <stdint.h>

template <int32_t C>
struct CoefficientTable {
    int32_t a[256];
    constexpr CoefficientTable() : a() {
        for (int32_t i = 0; i < 256; ++i) a[i] = i * C;
    }
};

inline constexpr CoefficientTable<7193> kMul7193{};
inline constexpr CoefficientTable<8258> kMul8258{};
inline constexpr CoefficientTable<1163> kMul1163{};
inline constexpr CoefficientTable<1606> kMul1606{};
inline constexpr CoefficientTable<4768> kMul4768{};

static_assert(kMul7193.a[255] == 1834215 && kMul8258.a[255] == 2105790 && kMul1163.a[255] == 296565 &&
                  kMul1606.a[255] == 409530 && kMul4768.a[255] == 1215840,
              "coefficient tables");

// >> on negative values is arithmetic (towards minus infinity) with the
// compilers we build with; C++20 makes it the rule.
inline int RgbLuma(int b, int g, int r) { return ((kMul1606.a[b] + kMul8258.a[g] + 4211 * r) >> 14) + 16; }
inline int RgbChromaU(int b, int g, int r) {
    return ((kMul7193.a[b] - kMul4768.a[g] - 2425 * r) >> 14) + 128;
}
inline int RgbChromaV(int b, int g, int r) {
    return ((kMul7193.a[r] - 6029 * g - kMul1163.a[b]) >> 14) + 128;
}
