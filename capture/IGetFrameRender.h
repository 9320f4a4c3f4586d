// IGetFrameRender: the null renderer's one setting.
#pragma once

#include <windows.h>
#include <dshow.h>

// {ED31887F-C531-49C4-918B-0F99B658363E}
extern const IID IID_IGetFrameRender;

struct IGetFrameRender : public IUnknown {
    // TRUE (the default): while not paused, every sample is due at once and
    // the end of the stream is reported at once. S_OK.
    virtual HRESULT STDMETHODCALLTYPE SetIgnoreClock(BOOL bIgnoreClock) = 0;
    // The current setting.
    virtual BOOL STDMETHODCALLTYPE GetIgnoreClock() = 0;
};
