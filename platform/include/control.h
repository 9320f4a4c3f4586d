// DirectShow automation interfaces of the filter graph manager and the
// renderers: control, events, position, audio and video.
#pragma once

#include <strmif.h>

// Carries a FILTER_STATE value in an automation-compatible integer.
typedef LONG OAFilterState;
// Pointer-sized, so a window handle survives the cast on 64-bit systems; a LONG would cut it. The
// same goes for OAEVENT.
typedef LONG_PTR OAHWND;
typedef LONG_PTR OAEVENT;

// These identifiers differ only in their first field, so a slip in that one number silently asks
// for another interface.
DEFINE_GUID(IID_IMediaControl, 0x56a868b1, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
DEFINE_GUID(IID_IMediaEvent, 0x56a868b6, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
DEFINE_GUID(IID_IMediaEventEx, 0x56a868c0, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
DEFINE_GUID(IID_IMediaPosition, 0x56a868b2, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
DEFINE_GUID(IID_IBasicAudio, 0x56a868b3, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
DEFINE_GUID(IID_IBasicVideo, 0x56a868b5, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
DEFINE_GUID(IID_IVideoWindow, 0x56a868b4, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);

// IMediaEventEx::SetNotifyFlags
#define AM_MEDIAEVENT_NONOTIFY 0x01

// Callers reach methods by their position in the vtable, so the order here is part of the binary
// contract: inserting or moving one breaks code built against the old order. This holds for every
// interface below.
struct IMediaControl : public IDispatch {
    // S_FALSE means that the change of state has begun but not all filters have completed it;
    // GetState can wait for the end.
    virtual HRESULT STDMETHODCALLTYPE Run(void) = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause(void) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop(void) = 0;
    // The timeout is in milliseconds. A graph still changing state when it runs out is reported by
    // a success code, so SUCCEEDED alone does not prove that the state was reached.
    virtual HRESULT STDMETHODCALLTYPE GetState(LONG msTimeout, OAFilterState* pfs) = 0;
    virtual HRESULT STDMETHODCALLTYPE RenderFile(BSTR strFilename) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) = 0;
    // The collection comes back as a plain IDispatch reference, which the caller has to release.
    virtual HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch** ppUnk) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch** ppUnk) = 0;
    // Passes through the paused state before stopping, so that a renderer can show the frame at a
    // new position.
    virtual HRESULT STDMETHODCALLTYPE StopWhenReady(void) = 0;
};

// The usual cycle is to wait on the event handle, call GetEvent until it fails, and pass each
// event to FreeEventParams.
struct IMediaEvent : public IDispatch {
    // The handle stays the property of the graph, so the caller must not close it.
    virtual HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* hEvent) = 0;
    // Depending on the code, the parameters may hold a BSTR or an interface pointer; skipping
    // FreeEventParams then leaks it.
    virtual HRESULT STDMETHODCALLTYPE GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                               LONG msTimeout) = 0;
    // A timeout yields E_ABORT, which leaves the graph running; it does not mean that playback
    // ended.
    virtual HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG msTimeout, LONG* pEvCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG lEvCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG lEvCode) = 0;
    // Needs the code together with both parameters exactly as GetEvent gave them, because the code
    // decides how they are freed.
    virtual HRESULT STDMETHODCALLTYPE FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
};

// Derives from IMediaEvent, so the inherited slots come first and a pointer to this interface also
// serves as the base one.
struct IMediaEventEx : public IMediaEvent {
    // The message only says that events are waiting, with lInstanceData as its lParam. One message
    // may stand for several events, so the handler should drain the queue with GetEvent.
    virtual HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG lNoNotifyFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNotifyFlags(LONG* lplNoNotifyFlags) = 0;
};

// REFTIME is a double in seconds, unlike the 100 ns integers of IMediaSeeking: 1.5 here is
// 15,000,000 there.
struct IMediaPosition : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Duration(REFTIME* plength) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME llTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME* pllTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME* pllTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME llTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME* pllTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME llTime) = 0;
    // A factor relative to normal speed: 1.0 is normal and 2.0 is double.
    virtual HRESULT STDMETHODCALLTYPE put_Rate(double dRate) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Rate(double* pdRate) = 0;
    // The answer is an automation boolean in a LONG, where true is -1; compare with zero, not with
    // 1.
    virtual HRESULT STDMETHODCALLTYPE CanSeekForward(LONG* pCanSeekForward) = 0;
    virtual HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG* pCanSeekBackward) = 0;
};

struct IBasicAudio : public IDispatch {
    // In hundredths of a decibel, from -10000 (silence) to 0 (full volume): -600 lowers the sound
    // by 6 dB.
    virtual HRESULT STDMETHODCALLTYPE put_Volume(LONG lVolume) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Volume(LONG* plVolume) = 0;
    // Also in hundredths of a decibel, with 0 as the centre: 1000 lowers the left channel by 10 dB
    // and -1000 the right one.
    virtual HRESULT STDMETHODCALLTYPE put_Balance(LONG lBalance) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Balance(LONG* plBalance) = 0;
};

struct IBasicVideo : public IDispatch {
    // In seconds, whereas the field of that name in VIDEOINFOHEADER counts 100 ns units: 25 frames
    // per second are 0.04 here and 400,000 there.
    virtual HRESULT STDMETHODCALLTYPE get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BitRate(LONG* pBitRate) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BitErrorRate(LONG* pBitErrorRate) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VideoWidth(LONG* pVideoWidth) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VideoHeight(LONG* pVideoHeight) = 0;
    // The source rectangle selects a part of the video in video pixels; the destination rectangle
    // places it in the window's client area.
    virtual HRESULT STDMETHODCALLTYPE put_SourceLeft(LONG SourceLeft) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SourceLeft(LONG* pSourceLeft) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SourceWidth(LONG SourceWidth) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SourceWidth(LONG* pSourceWidth) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SourceTop(LONG SourceTop) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SourceTop(LONG* pSourceTop) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SourceHeight(LONG SourceHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SourceHeight(LONG* pSourceHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DestinationLeft(LONG DestinationLeft) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DestinationLeft(LONG* pDestinationLeft) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DestinationWidth(LONG DestinationWidth) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DestinationWidth(LONG* pDestinationWidth) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DestinationTop(LONG DestinationTop) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DestinationTop(LONG* pDestinationTop) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DestinationHeight(LONG DestinationHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DestinationHeight(LONG* pDestinationHeight) = 0;
    // Changes all four values in one call, so no half-updated rectangle arises as it can with the
    // separate put methods.
    virtual HRESULT STDMETHODCALLTYPE SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth,
                                                        LONG* pHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultSourcePosition(void) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDestinationPosition(LONG Left, LONG Top, LONG Width,
                                                             LONG Height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth,
                                                             LONG* pHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultDestinationPosition(void) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoSize(LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoPaletteEntries(LONG StartIndex, LONG Entries, LONG* pRetrieved,
                                                             LONG* pPalette) = 0;
    // Normally called twice: a NULL image returns the needed size, then a buffer of that size
    // receives the header and pixels. The size is in bytes, although the buffer is typed LONG*.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) = 0;
    // Answers through the result code, S_OK for yes and S_FALSE for no; SUCCEEDED would accept
    // both.
    virtual HRESULT STDMETHODCALLTYPE IsUsingDefaultSource(void) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsUsingDefaultDestination(void) = 0;
};
