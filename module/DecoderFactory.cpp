#include "DecoderFactory.h"

#include <new>

#include "AudioFileDecoder.h"
#include "VideoFileDecoder.h"

namespace {

// Both kinds are made the same way; only the class differs. No exception
// leaves the module: a throwing constructor or Open counts as a failure.
template <class TDecoder>
TDecoder* CreateOpened(LPCWSTR pszPath, int32_t nParam1, int32_t nParam2) {
    TDecoder* pDecoder = NULL;
    try {
        pDecoder = new (std::nothrow) TDecoder();
        if (pDecoder == NULL) return NULL;
        if (pDecoder->Open(pszPath, nParam1, nParam2) != 0) return pDecoder;
    } catch (...) {
    }
    DestroyDecoder(pDecoder);  // releases what Open built before it failed
    return NULL;
}

// What every decoder table starts with; slot 0 is the same for both kinds.
struct DecoderTableHead {
    void*(POMREL_THISCALL* ScalarDeletingDestructor)(void* pThis, uint32_t nFlags);
};

}  // namespace

VideoDecoder* CreateVideoDecoder(LPCWSTR pszPath, int32_t nParam1, int32_t nParam2) {
    return CreateOpened<CVideoFileDecoder>(pszPath, nParam1, nParam2);
}

AudioDecoder* CreateAudioDecoder(LPCWSTR pszPath, int32_t nParam1, int32_t nParam2) {
    return CreateOpened<CAudioFileDecoder>(pszPath, nParam1, nParam2);
}

void DestroyDecoder(void* pDecoder) {
    if (pDecoder == NULL) return;
    const DecoderTableHead* pTable = *static_cast<const DecoderTableHead* const*>(pDecoder);
    pTable->ScalarDeletingDestructor(pDecoder, POMREL_DELETE_FLAG_FREE);  // returns the freed address
}
