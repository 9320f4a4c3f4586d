// The MD5 message digest (RFC 1321), for the framemd5 command's picture
// hashes: fed in pieces, finished once into 32 lower-case hex digits.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

class CMd5 {
  public:
    CMd5();
    void Update(const uint8_t* pData, size_t cb);
    // The digest of everything fed so far; the object is spent afterwards.
    std::string FinishHex();

  private:
    void Block(const uint8_t* pBlock);  // one 64-byte block into m_state

    uint32_t m_state[4];
    uint64_t m_cbTotal = 0;
    uint8_t m_pending[64];  // the start of an incomplete block
    size_t m_cbPending = 0;
};
