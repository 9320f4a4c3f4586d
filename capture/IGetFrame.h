// IGetFrame: the frame grabber's interface to the decoders.
//
// The host's thread asks for one sample at a time; the graph's streaming
// thread waits in front of every sample until asked (the paced state). Around
// seeks, flushes and state changes the grabber lets samples run through
// (free run). Used only inside the module.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "pomrel.h"

// {DD36E9CF-7A9D-45CB-BF31-6C9E5A2D3F1F}
extern const IID IID_IGetFrame;

struct IGetFrame : public IUnknown {
    // The current media type (with its format block); owned by the grabber.
    virtual AM_MEDIA_TYPE* STDMETHODCALLTYPE GetMediaType() = 0;
    // The captured frame record; its address is fixed for the grabber's life.
    virtual CapturedFrame* STDMETHODCALLTYPE GetFrameData() = 0;
    // Releases the streaming thread for one sample; with bWait, waits until it
    // has been captured.
    // S_OK: a sample was released (and, with bWait in the paced state, captured).
    // E_FAIL: no further sample comes (end of stream, also when it ends a wait
    //         before anything was captured; the filter is stopped; or nothing
    //         arrived within the host-side wait bound).
    virtual HRESULT STDMETHODCALLTYPE NextFrame(BOOL bWait) = 0;
    // Start offset added to every sample's time from now on; also written to
    // the record's times at once. S_OK.
    virtual HRESULT STDMETHODCALLTYPE SetStartTime(REFERENCE_TIME rtStart) = 0;
    // Free run: the streaming thread stops waiting; clears end of stream and
    // releases both sides. S_OK.
    virtual HRESULT STDMETHODCALLTYPE StartFreeRun() = 0;
    // Back to one sample at a time. S_OK.
    virtual HRESULT STDMETHODCALLTYPE StopFreeRun() = 0;
    // Field processing mode for pictures (0 none, 1 to 4). S_OK.
    virtual HRESULT STDMETHODCALLTYPE SetFieldMode(int nMode) = 0;
    // The one subtype to accept from now on (GUID_NULL: the default list). S_OK.
    virtual HRESULT STDMETHODCALLTYPE SetSubtype(GUID guidSubtype) = 0;
    // TRUE once the stream has ended (until free run or a state change).
    virtual BOOL STDMETHODCALLTYPE IsEndOfStream() = 0;
    // The captured sample's length, stop - start, whole: the record's
    // nDuration keeps only its low 32 bits, which a picture of a slide show
    // or a sparse recording (over 214 s) does not fit. 0 before anything was
    // captured.
    virtual REFERENCE_TIME STDMETHODCALLTYPE GetFrameLength() = 0;
};
