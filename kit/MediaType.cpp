/*
 * Manages media types whose format block and interface pointer need deep copying and explicit
 * release. The free functions work on the plain structure, and CMediaType builds on them to tie
 * both resources to an object's lifetime. Blocks come from the COM task allocator throughout, so
 * memory can pass between the structure, the class and other COM code. An empty format is kept as
 * length 0 with a NULL pointer.
 */
#include "MediaType.h"

#include <cstring>

// Clearing the fields after the release makes a second call on the same structure harmless. The
// GUIDs and sample fields keep their values.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat != 0 && mt.pbFormat != NULL) CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = NULL;
    if (mt.pUnk != NULL) {
        mt.pUnk->Release();
        mt.pUnk = NULL;
    }
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == NULL) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pDest, const AM_MEDIA_TYPE* pSrc) {
    if (pDest == NULL || pSrc == NULL) return E_POINTER;
    if (pDest == pSrc) return S_OK;
    *pDest = *pSrc;
    // The structure copy above left both types pointing at the same block, so the destination must
    // get its own or the block would be freed twice.
    if (pSrc->cbFormat != 0 && pSrc->pbFormat != NULL) {
        pDest->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pSrc->cbFormat));
        if (pDest->pbFormat == NULL) {
            // No reference on pUnk has been taken yet. Dropping the pointer keeps a later
            // FreeMediaType from releasing one that belongs to the source.
            pDest->cbFormat = 0;
            pDest->pUnk = NULL;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pDest->pbFormat, pSrc->pbFormat, pSrc->cbFormat);
    } else {
        pDest->cbFormat = 0;
        pDest->pbFormat = NULL;
    }
    // The copied pointer needs a reference of its own, as each structure releases pUnk when it is
    // freed.
    if (pDest->pUnk != NULL) pDest->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    if (pSrc == NULL) return NULL;
    AM_MEDIA_TYPE* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (pmt == NULL) return NULL;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        // Freeing the structure alone is enough, since a failed copy holds neither a block nor a
        // reference.
        CoTaskMemFree(pmt);
        return NULL;
    }
    return pmt;
}

// The base is zeroed before InitMediaType runs, because that function begins by freeing the old
// contents and would otherwise act on random pointers.
CMediaType::CMediaType() : AM_MEDIA_TYPE() { InitMediaType(); }

CMediaType::CMediaType(const GUID* pMajorType) : AM_MEDIA_TYPE() {
    InitMediaType();
    majortype = *pMajorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& rType, HRESULT* phr) : AM_MEDIA_TYPE() {
    InitMediaType();
    HRESULT hr = Set(rType);
    // Success leaves *phr untouched, so the caller must set it to S_OK beforehand.
    if (FAILED(hr) && phr != NULL) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& rType, HRESULT* phr) : AM_MEDIA_TYPE() {
    InitMediaType();
    HRESULT hr = Set(rType);
    if (FAILED(hr) && phr != NULL) *phr = hr;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& rType) {
    Set(rType);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rType) {
    Set(rType);
    return *this;
}

// The sample size, the fixed-size and compression flags and pUnk are not compared.
bool CMediaType::operator==(const CMediaType& rType) const {
    return IsEqualGUID(majortype, rType.majortype) && IsEqualGUID(subtype, rType.subtype) &&
           IsEqualGUID(formattype, rType.formattype) && cbFormat == rType.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, rType.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType& rType) { return Set(static_cast<const AM_MEDIA_TYPE&>(rType)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rType) {
    // Self-assignment must stop here, since the next step would free the block about to be copied.
    if (&rType == static_cast<AM_MEDIA_TYPE*>(this)) return S_OK;
    // CopyMediaType overwrites the destination without freeing it. If the copy then fails, the old
    // format is gone and the type is left with no block.
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &rType);
    if (FAILED(hr)) return E_OUTOFMEMORY;
    return S_OK;
}

BOOL CMediaType::IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

void CMediaType::SetSampleSize(ULONG sz) {
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

// lSampleSize keeps its old value, but GetSampleSize answers 0 while the flag is off.
void CMediaType::SetVariableSize() { bFixedSizeSamples = FALSE; }

BOOL CMediaType::SetFormat(const BYTE* pFormat, ULONG length) {
    if (length == 0 || pFormat == NULL) {
        ResetFormatBuffer();
        return TRUE;
    }
    // The copy is made before the old block is freed, so pFormat may point into the current block,
    // and a failed allocation leaves the old format in use.
    BYTE* pNew = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (pNew == NULL) return FALSE;
    std::memcpy(pNew, pFormat, length);
    if (cbFormat != 0 && pbFormat != NULL) CoTaskMemFree(pbFormat);
    pbFormat = pNew;
    cbFormat = length;
    return TRUE;
}

void CMediaType::ResetFormatBuffer() {
    if (cbFormat != 0 && pbFormat != NULL) CoTaskMemFree(pbFormat);
    cbFormat = 0;
    pbFormat = NULL;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    // A block of the right length is reused, so its old bytes are still there and the caller
    // should overwrite them.
    if (cbFormat == length && pbFormat != NULL) return pbFormat;
    BYTE* pNew = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (pNew == NULL) return NULL;
    ResetFormatBuffer();
    pbFormat = pNew;
    cbFormat = length;
    return pbFormat;
}

// Growing from 8 to 12 bytes keeps 8 and leaves the last 4 uninitialised; shrinking to 4 keeps the
// first 4. On failure the old block stays valid.
BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    BYTE* pNew = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (pNew == NULL) return NULL;
    if (cbFormat != 0 && pbFormat != NULL) {
        std::memcpy(pNew, pbFormat, cbFormat < length ? cbFormat : length);
        CoTaskMemFree(pbFormat);
    }
    pbFormat = pNew;
    cbFormat = length;
    return pbFormat;
}

void CMediaType::InitMediaType() {
    FreeMediaType(*this);
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
    formattype = GUID_NULL;
    pUnk = NULL;
    cbFormat = 0;
    pbFormat = NULL;
}

BOOL CMediaType::IsPartiallySpecified() const {
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(subtype, GUID_NULL) ||
           IsEqualGUID(formattype, GUID_NULL);
}

// GUID_NULL in pPartial matches anything. The format block is compared only when pPartial names a
// format type, so a partial type with just a major type accepts every subtype and format under it.
BOOL CMediaType::MatchesPartial(const CMediaType* pPartial) const {
    if (!IsEqualGUID(pPartial->majortype, GUID_NULL) && !IsEqualGUID(majortype, pPartial->majortype))
        return FALSE;
    if (!IsEqualGUID(pPartial->subtype, GUID_NULL) && !IsEqualGUID(subtype, pPartial->subtype)) return FALSE;
    if (!IsEqualGUID(pPartial->formattype, GUID_NULL)) {
        if (!IsEqualGUID(formattype, pPartial->formattype)) return FALSE;
        if (cbFormat != pPartial->cbFormat) return FALSE;
        if (cbFormat != 0 && std::memcmp(pbFormat, pPartial->pbFormat, cbFormat) != 0) return FALSE;
    }
    return TRUE;
}
