// CMediaType: an AM_MEDIA_TYPE that owns its format block (task allocator), and
// the media type helpers FreeMediaType, DeleteMediaType, CreateMediaType and
// CopyMediaType.
#pragma once

#include <windows.h>
#include <dshow.h>

class CMediaType : public AM_MEDIA_TYPE {
  public:
    CMediaType();
    // A type with only the major type set.
    explicit CMediaType(const GUID* pMajorType);
    // Copies rType with its format block; *phr gets E_OUTOFMEMORY when the copy fails.
    CMediaType(const AM_MEDIA_TYPE& rType, HRESULT* phr = NULL);
    CMediaType(const CMediaType& rType, HRESULT* phr = NULL);
    ~CMediaType();

    CMediaType& operator=(const CMediaType& rType);
    CMediaType& operator=(const AM_MEDIA_TYPE& rType);
    // Same major type, subtype, format type and format block.
    bool operator==(const CMediaType& rType) const;
    bool operator!=(const CMediaType& rType) const { return !(*this == rType); }

    HRESULT Set(const CMediaType& rType);
    HRESULT Set(const AM_MEDIA_TYPE& rType);
    BOOL IsValid() const;

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* pType) { majortype = *pType; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* pType) { subtype = *pType; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pType) { formattype = *pType; }

    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
    void SetSampleSize(ULONG sz);
    void SetVariableSize();
    void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

    ULONG FormatLength() const { return cbFormat; }
    BYTE* Format() const { return pbFormat; }
    // Replaces the format block with a copy of pFormat; FALSE when out of memory.
    BOOL SetFormat(const BYTE* pFormat, ULONG length);
    // Frees the format block and sets the format type to GUID_NULL.
    void ResetFormatBuffer();
    // A new, uninitialised format block of length bytes (the old one is freed).
    BYTE* AllocFormatBuffer(ULONG length);
    // Grows or shrinks the block, keeping the common prefix.
    BYTE* ReallocFormatBuffer(ULONG length);
    // Back to the state of a new CMediaType (the format block is freed).
    void InitMediaType();

    // TRUE when the major type or the subtype is GUID_NULL (a wildcard).
    BOOL IsPartiallySpecified() const;
    // TRUE when every field that pPartial specifies equals ours.
    BOOL MatchesPartial(const CMediaType* pPartial) const;
};

// Frees the format block (when cbFormat != 0) and releases pUnk; the struct stays.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);
// FreeMediaType and CoTaskMemFree of the struct itself (types from enumerators,
// CreateMediaType and IMediaSample::GetMediaType). NULL is ignored.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
// A task-allocated copy of *pSrc with its own format block; NULL when out of memory.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Copies *pSrc into *pDest with a newly allocated format block. A block already
// in *pDest is not freed (free it first). E_OUTOFMEMORY leaves *pDest without a block.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pDest, const AM_MEDIA_TYPE* pSrc);
