// Shared fixtures of the converter tests: YV12 planes with sentinel bytes
// around every plane, sources allocated to exactly their length (so that the
// address sanitizer sees any read past them), and seeded random bytes.
#ifndef POMREL_TESTS_CAPTURE_CONVERTTESTSUPPORT_H
#define POMREL_TESTS_CAPTURE_CONVERTTESTSUPPORT_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ConvertKernels.h"
#include "PictureConvert.h"

namespace captest {

constexpr size_t kGuard = 32;
constexpr BYTE kSentinel = 0xA5;

// Y, U and V planes of a w x h YV12 picture, each with kGuard sentinel bytes
// on both sides; the planes themselves start filled with a seeded pattern so
// that untouched rows can be told apart.
struct GuardedPlanes {
    int w, h, cw, ch;
    std::vector<BYTE> buf;
    GuardedPlanes(int nWidth, int nHeight, uint32_t seed)
        : w(nWidth), h(nHeight), cw((nWidth + 1) / 2), ch((nHeight + 1) / 2) {
        buf.assign(4 * kGuard + SizeY() + 2 * SizeC(), kSentinel);
        std::mt19937 rng(seed);
        for (size_t i = 0; i < SizeY(); ++i) Y()[i] = static_cast<BYTE>(rng());
        for (size_t i = 0; i < SizeC(); ++i) U()[i] = static_cast<BYTE>(rng());
        for (size_t i = 0; i < SizeC(); ++i) V()[i] = static_cast<BYTE>(rng());
    }
    size_t SizeY() const { return static_cast<size_t>(w) * h; }
    size_t SizeC() const { return static_cast<size_t>(cw) * ch; }
    BYTE* Y() { return buf.data() + kGuard; }
    BYTE* U() { return Y() + SizeY() + kGuard; }
    BYTE* V() { return U() + SizeC() + kGuard; }
    BYTE& y(int r, int c) { return Y()[static_cast<size_t>(r) * w + c]; }
    BYTE& u(int r, int c) { return U()[static_cast<size_t>(r) * cw + c]; }
    BYTE& v(int r, int c) { return V()[static_cast<size_t>(r) * cw + c]; }
};

// Compares two guarded buffers and names the first difference by plane, row
// and column (or guard).
inline ::testing::AssertionResult SamePlanes(GuardedPlanes& want, GuardedPlanes& got) {
    for (size_t i = 0; i < want.buf.size(); ++i) {
        if (want.buf[i] == got.buf[i]) continue;
        std::string where;
        const BYTE* p = &got.buf[i];
        auto In = [&](const BYTE* base, size_t n) { return p >= base && p < base + n; };
        auto Rc = [](size_t off, int stride) {
            return " row " + std::to_string(off / stride) + " col " + std::to_string(off % stride);
        };
        if (In(got.Y(), got.SizeY()))
            where = "Y" + Rc(p - got.Y(), got.w);
        else if (In(got.U(), got.SizeC()))
            where = "U" + Rc(p - got.U(), got.cw);
        else if (In(got.V(), got.SizeC()))
            where = "V" + Rc(p - got.V(), got.cw);
        else
            where = "guard byte " + std::to_string(i);
        return ::testing::AssertionFailure() << "first difference at " << where << ": want "
                                             << int(want.buf[i]) << ", got " << int(got.buf[i]);
    }
    return ::testing::AssertionSuccess();
}

// A source of exactly n bytes on the heap.
struct ExactSource {
    std::unique_ptr<BYTE[]> p;
    size_t n;
    explicit ExactSource(size_t cb, uint32_t seed) : p(new BYTE[cb ? cb : 1]), n(cb) {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<BYTE>(rng());
    }
    const BYTE* data() const { return p.get(); }
};

// Every kernel set this machine runs, the reference included.
inline std::vector<const ConvertKernels*> KernelSets() {
    std::vector<const ConvertKernels*> v;
    for (const ConvertKernels* const* pp = AvailableKernels(); *pp; ++pp) v.push_back(*pp);
    return v;
}

}  // namespace captest

#endif  // POMREL_TESTS_CAPTURE_CONVERTTESTSUPPORT_H
