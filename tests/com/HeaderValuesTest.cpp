// The declarations as the Windows headers give them: identifier values, result
// and event codes, record layouts on this LP64 target, and table slots.
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <qedit.h>

#include <gtest/gtest.h>

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace {

// Layouts: the documented field order and widths with LP64 pointers. The
// format blocks carry no pointers and match the Windows sizes exactly.
static_assert(sizeof(GUID) == 16, "GUID");
// Two GUIDs, two BOOLs and a ULONG take 44 bytes and formattype ends at 60. Padding brings pUnk to
// 64, cbFormat sits at 72, and more padding brings pbFormat to 80, so the record ends at 88.
static_assert(sizeof(AM_MEDIA_TYPE) == 88, "AM_MEDIA_TYPE: 72 on i686, pointers widened");
static_assert(offsetof(AM_MEDIA_TYPE, formattype) == 44 && offsetof(AM_MEDIA_TYPE, pUnk) == 64 &&
                  offsetof(AM_MEDIA_TYPE, cbFormat) == 72 && offsetof(AM_MEDIA_TYPE, pbFormat) == 80,
              "AM_MEDIA_TYPE fields");
// Two RECTs take 32 bytes and two DWORDs 8, which puts the 8-byte frame time at 40 with no
// padding. The bitmap header starts at 48, and its 40 bytes end the record at 88.
static_assert(sizeof(VIDEOINFOHEADER) == 88 && offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40 &&
                  offsetof(VIDEOINFOHEADER, bmiHeader) == 48,
              "VIDEOINFOHEADER");
// The fields match VIDEOINFOHEADER up to offset 48. Six DWORDs then fill 48 to 72, so the bitmap
// header sits 24 bytes later and code must check the format type before reading it.
static_assert(sizeof(VIDEOINFOHEADER2) == 112 && offsetof(VIDEOINFOHEADER2, dwInterlaceFlags) == 48 &&
                  offsetof(VIDEOINFOHEADER2, dwControlFlags) == 64 &&
                  offsetof(VIDEOINFOHEADER2, bmiHeader) == 72,
              "VIDEOINFOHEADER2");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER");
// The fields add up to 2 + 2 + 4 + 4 + 2 + 2 + 2 = 18. Without byte packing, the 4-byte members
// would round the size up to 20.
static_assert(sizeof(WAVEFORMATEX) == 18 && offsetof(WAVEFORMATEX, nSamplesPerSec) == 4 &&
                  offsetof(WAVEFORMATEX, cbSize) == 16,
              "WAVEFORMATEX is byte-packed");
// A 2-byte field follows the 18 bytes of WAVEFORMATEX, so the channel mask starts at 20 and
// SubFormat at 24; its 16 bytes end the record at 40.
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40 && offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask) == 20 &&
                  offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 24,
              "WAVEFORMATEXTENSIBLE");
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16, "ALLOCATOR_PROPERTIES");
// A pointer, a 4-byte direction and 128 two-byte characters make 268; the last 4 bytes pad the
// size to 272, a multiple of the pointer's alignment.
static_assert(sizeof(PIN_INFO) == 8 + 4 + 256 + 4 && offsetof(PIN_INFO, achName) == 12, "PIN_INFO");
// The name fills 256 bytes, already a multiple of 8, so the pointer follows with no padding.
static_assert(sizeof(FILTER_INFO) == 256 + 8 && offsetof(FILTER_INFO, pGraph) == 256, "FILTER_INFO");
// Two 4-byte fields come before Late, so both 8-byte times are aligned: 8 + 8 + 8 = 24.
static_assert(sizeof(Quality) == 24 && offsetof(Quality, Late) == 8, "Quality");
// Four 4-byte fields fill the first 16 bytes. The two times end at 32, the stream ID ends at 36,
// and 4 bytes of padding align pMediaType at 40.
static_assert(offsetof(AM_SAMPLE2_PROPERTIES, tStart) == 16 &&
                  offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) == 40,
              "AM_SAMPLE2_PROPERTIES");
// LONG has to stay at 4 bytes although the compiler's own long has 8 on LP64; the record sizes
// above depend on it. OAHWND is as wide as a pointer.
static_assert(sizeof(RECT) == 16 && sizeof(REFERENCE_TIME) == 8 && sizeof(LONG) == 4 && sizeof(OAHWND) == 8,
              "base types");
// The type tag and three reserved words take 8 bytes, so the value starts at 8 and has 16 bytes of
// room.
static_assert(sizeof(VARIANT) == 24 && offsetof(VARIANT, lVal) == 8, "VARIANT");

// The local buffer has room for the full text and its terminator, and the return copies it into a
// string before the buffer goes out of scope.
std::u16string Text(REFGUID g) {
    OLECHAR sz[CHARS_IN_GUID];
    StringFromGUID2(g, sz, CHARS_IN_GUID);
    return sz;
}

TEST(HeaderValues, IdentifiersHaveTheirWindowsValues) {
    // Holds the address of each identifier, so the test reads the constant that other code links
    // to.
    struct Case {
        const GUID* pGuid;
        const char16_t* pszText;
    };
    // Many media types carry a four-character code in the first field, lowest byte first: 32595559
    // is the bytes 59 55 59 32, which spell YUY2. Others carry a wave format tag there, such as 1
    // for PCM and 3 for float.
    const Case cases[] = {
        {&IID_IUnknown, u"{00000000-0000-0000-C000-000000000046}"},
        {&IID_IClassFactory, u"{00000001-0000-0000-C000-000000000046}"},
        {&IID_IPersist, u"{0000010C-0000-0000-C000-000000000046}"},
        {&IID_IDispatch, u"{00020400-0000-0000-C000-000000000046}"},
        {&IID_IPin, u"{56A86891-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IBaseFilter, u"{56A86895-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMediaFilter, u"{56A86899-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMediaSample, u"{56A8689A-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMediaSample2, u"{36B73884-C2C8-11CF-8B46-00805F6CEF60}"},
        {&IID_IMemAllocator, u"{56A8689C-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMemInputPin, u"{56A8689D-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IEnumMediaTypes, u"{89C31040-846B-11CE-97D3-00AA0055595A}"},
        {&IID_IGraphBuilder, u"{56A868A9-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IFilterGraph2, u"{36B73882-C2C8-11CF-8B46-00805F6CEF60}"},
        {&IID_IMediaSeeking, u"{36B73880-C2C8-11CF-8B46-00805F6CEF60}"},
        {&IID_IMediaControl, u"{56A868B1-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMediaEventEx, u"{56A868C0-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IBasicAudio, u"{56A868B3-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IBasicVideo, u"{56A868B5-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IAMFilterMiscFlags, u"{2DD74950-A890-11D1-ABE8-00A0C905F375}"},
        {&MEDIATYPE_Video, u"{73646976-0000-0010-8000-00AA00389B71}"},
        {&MEDIATYPE_Audio, u"{73647561-0000-0010-8000-00AA00389B71}"},
        {&MEDIATYPE_Stream, u"{E436EB83-524F-11CE-9F53-0020AF0BA770}"},
        {&MEDIASUBTYPE_YUY2, u"{32595559-0000-0010-8000-00AA00389B71}"},
        {&MEDIASUBTYPE_UYVY, u"{59565955-0000-0010-8000-00AA00389B71}"},
        {&MEDIASUBTYPE_Y41P, u"{50313459-0000-0010-8000-00AA00389B71}"},
        {&MEDIASUBTYPE_RGB24, u"{E436EB7D-524F-11CE-9F53-0020AF0BA770}"},
        {&MEDIASUBTYPE_RGB32, u"{E436EB7E-524F-11CE-9F53-0020AF0BA770}"},
        {&MEDIASUBTYPE_ARGB32, u"{773C9AC0-3274-11D0-B724-00AA006C1A01}"},
        {&MEDIASUBTYPE_PCM, u"{00000001-0000-0010-8000-00AA00389B71}"},
        {&MEDIASUBTYPE_IEEE_FLOAT, u"{00000003-0000-0010-8000-00AA00389B71}"},
        {&MEDIASUBTYPE_Avi, u"{E436EB88-524F-11CE-9F53-0020AF0BA770}"},
        {&MEDIASUBTYPE_WAVE, u"{E436EB8B-524F-11CE-9F53-0020AF0BA770}"},
        {&MEDIASUBTYPE_MPEG1System, u"{E436EB84-524F-11CE-9F53-0020AF0BA770}"},
        {&FORMAT_VideoInfo, u"{05589F80-C356-11CE-BF01-00AA0055595A}"},
        {&FORMAT_VideoInfo2, u"{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}"},
        {&FORMAT_WaveFormatEx, u"{05589F81-C356-11CE-BF01-00AA0055595A}"},
        {&FORMAT_None, u"{0F6417D6-C318-11D0-A43F-00A0C9223196}"},
        {&TIME_FORMAT_MEDIA_TIME, u"{7B785574-8C82-11CF-BC0C-00AA00AC74F6}"},
        {&TIME_FORMAT_FRAME, u"{7B785570-8C82-11CF-BC0C-00AA00AC74F6}"},
        {&TIME_FORMAT_SAMPLE, u"{7B785572-8C82-11CF-BC0C-00AA00AC74F6}"},
        {&TIME_FORMAT_NONE, u"{00000000-0000-0000-0000-000000000000}"},
        {&CLSID_FilterGraph, u"{E436EBB3-524F-11CE-9F53-0020AF0BA770}"},
        {&CLSID_SystemClock, u"{E436EBB1-524F-11CE-9F53-0020AF0BA770}"},
        {&CLSID_VideoRenderer, u"{70E102B0-5556-11CE-97C0-00AA0055595A}"},
        {&CLSID_DSoundRender, u"{79376820-07D0-11CF-A24D-0020AFD79767}"},
        {&CLSID_NullRenderer, u"{C1F400A4-3F08-11D3-9F0B-006008039E37}"},
        {&KSDATAFORMAT_SUBTYPE_PCM, u"{00000001-0000-0010-8000-00AA00389B71}"},
    };
    // The formatter writes capital hexadecimal digits and the comparison is exact, so new entries
    // in the table need capitals too.
    for (const Case& c : cases) EXPECT_EQ(std::u16string(c.pszText), Text(*c.pGuid));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, MEDIATYPE_NULL));
    // Two headers name the same value, so either constant can be used to recognise PCM.
    EXPECT_TRUE(MEDIASUBTYPE_PCM == KSDATAFORMAT_SUBTYPE_PCM);
    EXPECT_TRUE(MEDIATYPE_Video != MEDIATYPE_Audio);
}

TEST(HeaderValues, ResultEventAndFlagValues) {
    struct Case {
        long long llValue;
        long long llExpected;
        const char* pszName;
    };
// Stores the value, the expected number and the spelling of the name. The # operator takes the
// argument before macro expansion, so a failed check prints the constant's name and not its
// number.
#define C(name, v) \
    { (long long)(name), (long long)(v), #name }
    // The HRESULT casts matter for codes with the top bit set. As a plain literal 0x80040200 is
    // unsigned and would widen to 2147746304, while the signed 32-bit code widens to -2147220992.
    // Success codes and flags are positive and need no cast.
    const Case cases[] = {
        C(VFW_E_INVALIDMEDIATYPE, (HRESULT)0x80040200),
        C(VFW_E_ENUM_OUT_OF_SYNC, (HRESULT)0x80040203),
        C(VFW_E_ALREADY_CONNECTED, (HRESULT)0x80040204),
        C(VFW_E_NO_ACCEPTABLE_TYPES, (HRESULT)0x80040207),
        C(VFW_E_NOT_CONNECTED, (HRESULT)0x80040209),
        C(VFW_E_NO_ALLOCATOR, (HRESULT)0x8004020A),
        C(VFW_E_RUNTIME_ERROR, (HRESULT)0x8004020B),
        C(VFW_E_BADALIGN, (HRESULT)0x8004020E),
        C(VFW_E_ALREADY_COMMITTED, (HRESULT)0x8004020F),
        C(VFW_E_BUFFERS_OUTSTANDING, (HRESULT)0x80040210),
        C(VFW_E_NOT_COMMITTED, (HRESULT)0x80040211),
        C(VFW_E_SIZENOTSET, (HRESULT)0x80040212),
        C(VFW_E_NO_CLOCK, (HRESULT)0x80040213),
        C(VFW_E_NOT_FOUND, (HRESULT)0x80040216),
        C(VFW_E_CANNOT_CONNECT, (HRESULT)0x80040217),
        C(VFW_E_CANNOT_RENDER, (HRESULT)0x80040218),
        C(VFW_E_STATE_CHANGED, (HRESULT)0x80040223),
        C(VFW_E_NOT_STOPPED, (HRESULT)0x80040224),
        C(VFW_E_NOT_PAUSED, (HRESULT)0x80040225),
        C(VFW_E_NOT_RUNNING, (HRESULT)0x80040226),
        C(VFW_E_WRONG_STATE, (HRESULT)0x80040227),
        C(VFW_E_START_TIME_AFTER_END, (HRESULT)0x80040228),
        C(VFW_E_TYPE_NOT_ACCEPTED, (HRESULT)0x8004022A),
        C(VFW_E_DUPLICATE_NAME, (HRESULT)0x8004022D),
        C(VFW_S_DUPLICATE_NAME, 0x0004022D),
        C(VFW_E_TIMEOUT, (HRESULT)0x8004022E),
        C(VFW_E_CIRCULAR_GRAPH, (HRESULT)0x80040231),
        C(VFW_S_STATE_INTERMEDIATE, 0x00040237),
        C(VFW_E_UNKNOWN_FILE_TYPE, (HRESULT)0x80040240),
        C(VFW_E_CANNOT_LOAD_SOURCE_FILTER, (HRESULT)0x80040241),
        C(VFW_S_PARTIAL_RENDER, 0x00040242),
        C(VFW_E_MEDIA_TIME_NOT_SET, (HRESULT)0x80040251),
        C(VFW_S_VIDEO_NOT_RENDERED, 0x00040257),
        C(VFW_S_AUDIO_NOT_RENDERED, 0x00040258),
        C(VFW_E_NOT_IN_GRAPH, (HRESULT)0x8004025F),
        C(VFW_E_UNSUPPORTED_STREAM, (HRESULT)0x80040265),
        C(VFW_S_CANT_CUE, 0x00040268),
        C(CO_E_NOTINITIALIZED, (HRESULT)0x800401F0),
        C(REGDB_E_CLASSNOTREG, (HRESULT)0x80040154),
        C(CLASS_E_NOAGGREGATION, (HRESULT)0x80040110),
        C(EC_COMPLETE, 0x01),
        C(EC_USERABORT, 0x02),
        C(EC_ERRORABORT, 0x03),
        C(EC_STREAM_ERROR_STOPPED, 0x06),
        C(EC_QUALITY_CHANGE, 0x0B),
        C(EC_CLOCK_CHANGED, 0x0D),
        C(EC_PAUSED, 0x0E),
        C(EC_USER, 0x8000),
        C(MERIT_PREFERRED, 0x800000),
        C(MERIT_NORMAL, 0x600000),
        C(MERIT_UNLIKELY, 0x400000),
        C(MERIT_DO_NOT_USE, 0x200000),
        C(MERIT_SW_COMPRESSOR, 0x100000),
        C(MERIT_HW_COMPRESSOR, 0x100050),
        C(AM_SEEKING_AbsolutePositioning, 1),
        C(AM_SEEKING_NoPositioning, 0),
        C(AM_SEEKING_CanSeekAbsolute, 1),
        C(AM_SEEKING_CanGetDuration, 0x20),
        C(AM_GBF_NOWAIT, 4),
        C(AM_SAMPLE_TIMEVALID, 0x10),
        C(AM_SAMPLE_STOPVALID, 0x100),
        C(PINDIR_OUTPUT, 1),
        C(State_Running, 2),
        C(WAVE_FORMAT_EXTENSIBLE, 0xFFFE),
        C(WAVE_FORMAT_IEEE_FLOAT, 3),
        C(AM_FILTER_MISC_FLAGS_IS_RENDERER, 1),
    };
#undef C
    for (const Case& c : cases) EXPECT_EQ(c.llExpected, c.llValue) << c.pszName;
}

// Position of a virtual method in its interface's table (Itanium C++ ABI: a
// pointer to a virtual member holds 1 + the slot's byte offset).
template <class C, class F>
size_t Slot(F C::*pm) {
    // Mirrors the two words of a member pointer under this ABI: the encoded table offset and the
    // adjustment to the object pointer. Only the first is used.
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } rep;
    // The copy below reads as many bytes as rep holds, so a member pointer of another size must
    // stop the build.
    static_assert(sizeof(pm) == sizeof(rep), "member pointer layout");
    memcpy(&rep, &pm, sizeof(rep));
    // For IUnknown::Release the offset is 16 and the stored value 17, so (17 - 1) / 8 gives slot
    // 2.
    return (rep.ptr - 1) / sizeof(void*);
}

// Slots count from zero, and IUnknown takes 0 to 2. Checking a method at the end of an interface
// covers those before it, since one added or missing earlier would shift the number. Two methods
// swapped before it would not show.
TEST(HeaderValues, MethodsSitInTheirWindowsSlots) {
    EXPECT_EQ(2u, Slot(&IUnknown::Release));
    EXPECT_EQ(4u, Slot(&IClassFactory::LockServer));
    EXPECT_EQ(17u, Slot(&IPin::NewSegment));
    // GetSyncSource is inherited, so the template deduces the base interface that declares it. The
    // slot is still right for IBaseFilter, because a derived interface keeps its base's slots and
    // appends its own, here 10 to 14.
    EXPECT_EQ(9u, Slot(&IBaseFilter::GetSyncSource));
    EXPECT_EQ(14u, Slot(&IBaseFilter::QueryVendorInfo));
    EXPECT_EQ(18u, Slot(&IMediaSample::SetMediaTime));
    // The two methods IMediaSample2 adds follow slot 18, the last one of IMediaSample.
    EXPECT_EQ(20u, Slot(&IMediaSample2::SetProperties));
    EXPECT_EQ(8u, Slot(&IMemAllocator::ReleaseBuffer));
    EXPECT_EQ(8u, Slot(&IMemInputPin::ReceiveCanBlock));
    // This slot and the next two follow one chain of interfaces: IFilterGraph ends at 10,
    // IGraphBuilder at 17 and IFilterGraph2 at 20.
    EXPECT_EQ(10u, Slot(&IFilterGraph::SetDefaultSyncSource));
    EXPECT_EQ(17u, Slot(&IGraphBuilder::ShouldOperationContinue));
    EXPECT_EQ(20u, Slot(&IFilterGraph2::RenderEx));
    EXPECT_EQ(19u, Slot(&IMediaSeeking::GetPreroll));
    // Interfaces derived from IDispatch start their own methods at slot 7, so the nine of
    // IMediaControl end at 15.
    EXPECT_EQ(6u, Slot(&IDispatch::Invoke));
    EXPECT_EQ(15u, Slot(&IMediaControl::StopWhenReady));
    EXPECT_EQ(15u, Slot(&IMediaEventEx::GetNotifyFlags));
    EXPECT_EQ(17u, Slot(&IMediaPosition::CanSeekBackward));
    EXPECT_EQ(10u, Slot(&IBasicAudio::get_Balance));
    EXPECT_EQ(38u, Slot(&IBasicVideo::IsUsingDefaultDestination));
    EXPECT_EQ(6u, Slot(&IReferenceClock::Unadvise));
}

}  // namespace
