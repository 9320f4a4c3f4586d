/*
 * Builds fixed media types and the small filters that offer, accept or refuse them while a graph
 * is being connected. The MakeTest functions are the common base: the source pin both lists its
 * types and checks proposals through MakeTestType, and the unfit decoder describes its output with
 * it. The other filters decide mostly by major type alone, so a test steers a connection by the
 * major types and subtypes it passes to the constructors. The renderers can also hide or expose
 * one control interface, chosen at construction.
 */
#include "AssemblyFilters.h"

#include <string.h>

#include <WideText.h>

namespace {
// Each filter class has its own ID, differing in the first field and the last byte, and passes it
// to its base constructor.
const CLSID CLSID_TestListSource = {0x7f1d0001, 0x2222, 0x4b4b, {0x81, 0, 0, 0, 0, 0, 0, 1}};
const CLSID CLSID_TestUnfitDecoder = {0x7f1d0002, 0x2222, 0x4b4b, {0x81, 0, 0, 0, 0, 0, 0, 2}};
const CLSID CLSID_TestVideoRenderer = {0x7f1d0003, 0x2222, 0x4b4b, {0x81, 0, 0, 0, 0, 0, 0, 3}};
const CLSID CLSID_TestAudioRenderer = {0x7f1d0004, 0x2222, 0x4b4b, {0x81, 0, 0, 0, 0, 0, 0, 4}};
}  // namespace

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to its source file.
const GUID MEDIASUBTYPE_TestUnfit = {0x7f1d00ff, 0x2222, 0x4b4b, {0x81, 0, 0, 0, 0, 0, 0, 0xff}};

// Fills every field from constants and the subtype, so two calls with the same subtype give equal
// types. CListSourcePin::CheckMediaType depends on that, and the block is zeroed so that unset
// fields compare equal too.
void MakeTestPictureType(CMediaType* pmt, const GUID& subtype) {
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER* pvi =
        reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    memset(pvi, 0, sizeof(*pvi));
    // In units of 100 ns: 400000 is 40 ms, or 25 frames per second.
    pvi->AvgTimePerFrame = 400000;
    pvi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    pvi->bmiHeader.biWidth = 16;
    pvi->bmiHeader.biHeight = 8;
    pvi->bmiHeader.biPlanes = 1;
    // A FOURCC subtype such as YV12 carries its code in Data1.
    pvi->bmiHeader.biCompression = subtype.Data1;
    // YV12 averages 12 bits per pixel; any other subtype is described as 16. The image size
    // follows: 16 * 8 * 12 / 8 = 192 bytes, or 256 bytes at 16 bits.
    pvi->bmiHeader.biBitCount = IsEqualGUID(subtype, MEDIASUBTYPE_YV12) ? 12 : 16;
    pvi->bmiHeader.biSizeImage = 16 * 8 * pvi->bmiHeader.biBitCount / 8;
    pmt->SetSampleSize(pvi->bmiHeader.biSizeImage);
}

void MakeTestSoundType(CMediaType* pmt, const GUID& subtype) {
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX* pwfx = reinterpret_cast<WAVEFORMATEX*>(pmt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    memset(pwfx, 0, sizeof(*pwfx));
    pwfx->wFormatTag = WAVE_FORMAT_PCM;
    pwfx->nChannels = 2;
    pwfx->nSamplesPerSec = 44100;
    pwfx->wBitsPerSample = 16;
    // One block is a sample for both channels: 2 * 16 / 8 = 4 bytes. The byte rate below is then
    // 44100 * 4 = 176400, and the sample size must match the block.
    pwfx->nBlockAlign = 4;
    pwfx->nAvgBytesPerSec = 44100 * 4;
    pmt->SetSampleSize(4);
}

// Anything but audio takes the picture branch, and the result then has the video major type
// whatever was passed in.
void MakeTestType(CMediaType* pmt, const GUID& majortype, const GUID& subtype) {
    if (IsEqualGUID(majortype, MEDIATYPE_Audio))
        MakeTestSoundType(pmt, subtype);
    else
        MakeTestPictureType(pmt, subtype);
}

// Source ---------------------------------------------------------------------

CListSourcePin::CListSourcePin(CListSource* pFilter, CCritSec* pLock, TestStream stream, HRESULT* phr)
    : CBaseOutputPin(NULL, pFilter, pLock, phr, WTEXT("Out")), m_stream(std::move(stream)) {}

// Accepts just the types that GetMediaType offers, by rebuilding each one and comparing it whole.
// A proposal with a listed subtype but another picture size is refused, as is everything when the
// list is empty.
HRESULT CListSourcePin::CheckMediaType(const CMediaType* pmt) {
    for (const GUID& subtype : m_stream.subtypes) {
        CMediaType mine;
        MakeTestType(&mine, m_stream.majortype, subtype);
        if (*pmt == mine) return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// Positions start at 0. S_FALSE past the last subtype tells the caller that the list has ended,
// while a negative position is an error.
HRESULT CListSourcePin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition >= (int)m_stream.subtypes.size()) return S_FALSE;
    MakeTestType(pmt, m_stream.majortype, m_stream.subtypes[(size_t)iPosition]);
    return S_OK;
}

// Raises the request to at least one buffer of 256 bytes, enough for the largest test picture, and
// keeps larger values. It works on a copy, so *pProps stays as it was.
HRESULT CListSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    ALLOCATOR_PROPERTIES request = *pProps, actual;
    if (request.cBuffers < 1) request.cBuffers = 1;
    if (request.cbBuffer < 256) request.cbBuffer = 256;
    return pAlloc->SetProperties(&request, &actual);
}

CListSource::CListSource(std::vector<GUID> subtypes)
    : CListSource(std::vector<TestStream>{TestStream{MEDIATYPE_Video, std::move(subtypes)}}) {}

// Creates pins in the order of the streams, so GetPin(0) belongs to the first one. Each stream is
// moved into its pin, which then holds the subtype list.
CListSource::CListSource(std::vector<TestStream> streams)
    : CBaseFilter(NULL, NULL, &m_csFilter, CLSID_TestListSource) {
    for (TestStream& stream : streams) {
        HRESULT hr = S_OK;
        m_pins.push_back(new CListSourcePin(this, &m_csFilter, std::move(stream), &hr));
    }
}

// The pins were made with new in the constructor and belong to the filter, so they are deleted
// here.
CListSource::~CListSource() {
    for (CListSourcePin* pPin : m_pins) delete pPin;
}

// Pass-through -------------------------------------------------------------------

CPassThrough::CPassThrough(REFCLSID clsid) : CTransInPlaceFilter(NULL, NULL, clsid, NULL, false) {}

// Only the major type is looked at; subtype, size and format block may be anything.
HRESULT CPassThrough::CheckInputType(const CMediaType* mtIn) {
    return IsEqualGUID(*mtIn->Type(), MEDIATYPE_Video) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Unfit decoder ----------------------------------------------------------------

CUnfitDecoder::CUnfitDecoder(const GUID& majortype)
    : CTransformFilter(NULL, NULL, CLSID_TestUnfitDecoder), m_majortype(majortype) {}

HRESULT CUnfitDecoder::CheckInputType(const CMediaType* mtIn) {
    return IsEqualGUID(*mtIn->Type(), m_majortype) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The input type is ignored here, since CheckInputType judges it. The output must have the unfit
// subtype, the same one GetMediaType offers.
HRESULT CUnfitDecoder::CheckTransform(const CMediaType*, const CMediaType* mtOut) {
    return IsEqualGUID(*mtOut->Subtype(), MEDIASUBTYPE_TestUnfit) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CUnfitDecoder::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    ALLOCATOR_PROPERTIES request = *pProps, actual;
    if (request.cBuffers < 1) request.cBuffers = 1;
    if (request.cbBuffer < 256) request.cbBuffer = 256;
    return pAlloc->SetProperties(&request, &actual);
}

// There is a single output type, at position 0. It follows the decoder's major type, so an audio
// decoder offers a sound format with the unfit subtype.
HRESULT CUnfitDecoder::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return S_FALSE;
    MakeTestType(pmt, m_majortype, MEDIASUBTYPE_TestUnfit);
    return S_OK;
}

// Renderer -----------------------------------------------------------------------

CTestVideoRenderer::CTestVideoRenderer(const GUID& majortype, bool bBasicVideo)
    : CBaseRenderer(CLSID_TestVideoRenderer, NULL, NULL, NULL),
      m_majortype(majortype),
      m_bBasicVideo(bBasicVideo) {}

// Without the flag the request goes to the base class, as if the interface were not implemented
// here. The cast selects the IBasicVideo part of the object, whose address differs from that of
// the CBaseRenderer part.
STDMETHODIMP CTestVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (m_bBasicVideo && IsEqualGUID(riid, IID_IBasicVideo))
        return GetInterface(static_cast<IBasicVideo*>(this), ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// The major type comes from the constructor, so despite its name this renderer can be set up to
// take something other than video.
HRESULT CTestVideoRenderer::CheckMediaType(const CMediaType* pmt) {
    return IsEqualGUID(*pmt->Type(), m_majortype) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

CTestAudioRenderer::CTestAudioRenderer(bool bBasicAudio)
    : CBaseRenderer(CLSID_TestAudioRenderer, NULL, NULL, NULL), m_bBasicAudio(bBasicAudio) {}

// Same scheme as the video renderer: the flag decides whether IBasicAudio is found.
STDMETHODIMP CTestAudioRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (m_bBasicAudio && IsEqualGUID(riid, IID_IBasicAudio))
        return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// The major type is fixed to audio here, unlike in CTestVideoRenderer; the subtype is not checked.
HRESULT CTestAudioRenderer::CheckMediaType(const CMediaType* pmt) {
    return IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}
