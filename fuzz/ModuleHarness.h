// What the module targets share: pomrel.so loaded by path as a host loads it,
// COM on the fuzzing thread, and the input written to a media file.
//
// An input is one selector byte and a file (MediaExtensions.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "pomrel.h"
#include "quonda.h"

namespace pomrel_fuzz {

// The entries' own types, so that the calls pass the sanitizer's type check.
typedef VideoDecoder*(POMREL_CDECL* PFN_CreateVideo)(const PomrelWChar*, int32_t, int32_t, int32_t);
typedef AudioDecoder*(POMREL_CDECL* PFN_CreateAudio)(const PomrelWChar*, int32_t, int32_t, int32_t);
typedef void(POMREL_CDECL* PFN_Destroy)(void*);
typedef QuondaDescription*(POMREL_CDECL* PFN_GetDescription)(const PomrelWChar*, int32_t);
typedef int32_t(POMREL_CDECL* PFN_FreeDescription)(QuondaDescription*);

// The module's entries, loaded once per process and never unloaded (a fuzzing
// process runs its inputs back to back).
struct ModuleEntries {
    PFN_CreateVideo pfnCreateVideo = nullptr;
    PFN_Destroy pfnDestroyVideo = nullptr;
    PFN_CreateAudio pfnCreateAudio = nullptr;
    PFN_Destroy pfnDestroyAudio = nullptr;
    PFN_GetDescription pfnGetDescription = nullptr;
    PFN_FreeDescription pfnFreeDescription = nullptr;
};
const ModuleEntries& Module();

// The input's file, removed again when this goes out of scope. Each input gets
// a name of its own, so that nothing that remembers a file by name and time
// (the layer's probe) mistakes one input for the one before.
class MediaFile {
  public:
    MediaFile(const uint8_t* data, size_t size);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    bool IsWritten() const { return m_bWritten; }
    const PomrelWChar* Path() const { return m_widePath.c_str(); }
    // The bytes after the selector byte, for deriving the calls made on them.
    const uint8_t* Body() const { return m_pBody; }
    size_t BodySize() const { return m_cbBody; }

  private:
    std::string m_path;
    std::u16string m_widePath;
    const uint8_t* m_pBody = nullptr;
    size_t m_cbBody = 0;
    bool m_bWritten = false;
};

// A small deterministic generator for the calls made on one input, seeded
// from the input's bytes: the same input always makes the same calls.
class CallPlan {
  public:
    CallPlan(const uint8_t* data, size_t size);
    uint32_t Next();
    // In [nLow, nHigh].
    int32_t Between(int32_t nLow, int32_t nHigh);

  private:
    uint64_t m_state;
};

// The live COM objects are back where they were before the input: anything
// else is a leak of a graph or a filter, reported as a crash.
class LiveObjectCheck {
  public:
    LiveObjectCheck();
    ~LiveObjectCheck();

  private:
    long m_nAtStart;
};

// A decoder's table: the object's first pointer.
template <class TTable>
const TTable* TableOf(const void* pDecoder) {
    return *static_cast<const TTable* const*>(pDecoder);
}

// The span that seek targets are scaled by: the decoder's own duration, or
// 2 s where it gives none or more than any seed holds.
inline double SeekSpan(double dDuration) { return dDuration > 0.0 && dDuration <= 30.0 ? dDuration : 2.0; }

}  // namespace pomrel_fuzz
