/*
 * Computes MD5 over data fed in pieces of any size. Update passes whole 64-byte blocks to Block,
 * which folds them into m_state, and keeps the remainder in m_pending for the next call. FinishHex
 * sends the padding through Update as well and then prints the state, so it comes last and once
 * per object.
 */
#include "Md5.h"

#include <string.h>

namespace {

// Per-round left rotations, four per round.
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// K[i] = floor(|sin(i + 1)| * 2^32).
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

uint32_t RotateLeft(uint32_t n, int nBits) { return (n << nBits) | (n >> (32 - nBits)); }

}  // namespace

CMd5::CMd5() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void CMd5::Block(const uint8_t* pBlock) {
    uint32_t m[16];
    // Words are put together byte by byte, low byte first, so the result depends neither on the
    // machine's byte order nor on the alignment of pBlock.
    for (int i = 0; i < 16; ++i)
        m[i] = (uint32_t)pBlock[i * 4] | (uint32_t)pBlock[i * 4 + 1] << 8 |
               (uint32_t)pBlock[i * 4 + 2] << 16 | (uint32_t)pBlock[i * 4 + 3] << 24;
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        int nRound = i / 16;
        uint32_t f;
        int g;
        switch (nRound) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
        }
        // Example: step 16 opens round 1 with g = (5 * 16 + 1) % 16 = 1, so it adds m[1] and
        // rotates by 5. The sums wrap modulo 2^32, as MD5 requires.
        uint32_t nNext = b + RotateLeft(a + f + kSine[i] + m[g], kShift[nRound][i % 4]);
        a = d;
        d = c;
        c = b;
        b = nNext;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void CMd5::Update(const uint8_t* pData, size_t cb) {
    m_cbTotal += cb;
    if (m_cbPending > 0) {
        // The partial block is topped up first: with 60 bytes pending and 10 arriving, 4 complete
        // it and the other 6 become the new remainder.
        size_t cbTake = cb < 64 - m_cbPending ? cb : 64 - m_cbPending;
        memcpy(m_pending + m_cbPending, pData, cbTake);
        m_cbPending += cbTake;
        pData += cbTake;
        cb -= cbTake;
        if (m_cbPending < 64) return;
        Block(m_pending);
        m_cbPending = 0;
    }
    for (; cb >= 64; pData += 64, cb -= 64) Block(pData);
    memcpy(m_pending, pData, cb);
    m_cbPending = cb;
}

std::string CMd5::FinishHex() {
    // A one bit, zeros up to 56 bytes into a block, then the length in bits.
    uint64_t nBits = m_cbTotal * 8;
    uint8_t padding[72] = {0x80};
    // With 3 bytes pending, 53 of padding and 8 of length make 64. With 60 pending the length no
    // longer fits, so 60 of padding and 8 of length fill a second block, 128 in all. The longest
    // case, 56 pending, uses all 72 bytes of the array.
    size_t cbPadding = (m_cbPending < 56 ? 56 : 120) - m_cbPending;
    for (int i = 0; i < 8; ++i) padding[cbPadding + (size_t)i] = (uint8_t)(nBits >> (8 * i));
    // This call also adds to m_cbTotal, which is why nBits is computed before it. The total is now
    // a multiple of 64, so nothing stays pending.
    Update(padding, cbPadding + 8);

    static const char kHex[] = "0123456789abcdef";
    std::string strHex;
    for (uint32_t nWord : m_state)
        for (int i = 0; i < 4; ++i) {
            uint8_t ch = (uint8_t)(nWord >> (8 * i));
            strHex += kHex[ch >> 4];
            strHex += kHex[ch & 15];
        }
    return strHex;
}
