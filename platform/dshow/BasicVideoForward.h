// CBasicVideoForward: the manager's IBasicVideo, forwarded to the first filter
// exposing it; E_NOINTERFACE from every method when there is none.
#pragma once

#include "GraphPart.h"
#include "RendererForward.h"

#include <dshow.h>

namespace pomrel {

// Keeps no video state of its own. Each IBasicVideo method hands ForwardToRenderer a lambda that
// repeats the same call on the target it is given, so the renderer is sought through the graph and
// not remembered here.
class CBasicVideoForward final : public IBasicVideo {
  public:
    // The graph is stored by reference and no reference count is taken, so it must outlive this
    // object.
    explicit CBasicVideoForward(CFilterGraph& graph) : m_graph(graph) {}

    // IBasicVideo derives from IDispatch, so the IUnknown and IDispatch methods need definitions
    // as well before the class can be instantiated.
    POMREL_GRAPH_PART_IUNKNOWN
    POMREL_NO_DISPATCH

#define POMREL_FWD_VIDEO(call)                                      \
    return ForwardToRenderer<IBasicVideo>(m_graph, IID_IBasicVideo, \
                                          [&](IBasicVideo* pTarget) { return pTarget->call; })

    // IBasicVideo
    HRESULT STDMETHODCALLTYPE get_AvgTimePerFrame(REFTIME* p) override {
        // The macro expands to a whole return statement, so a line placed after it in any of these
        // methods would never run.
        POMREL_FWD_VIDEO(get_AvgTimePerFrame(p));
    }
    // The lambda captures by reference, which is enough for the out-pointer p as long as the
    // lambda runs before this method returns.
    HRESULT STDMETHODCALLTYPE get_BitRate(LONG* p) override { POMREL_FWD_VIDEO(get_BitRate(p)); }
    HRESULT STDMETHODCALLTYPE get_BitErrorRate(LONG* p) override { POMREL_FWD_VIDEO(get_BitErrorRate(p)); }
    HRESULT STDMETHODCALLTYPE get_VideoWidth(LONG* p) override { POMREL_FWD_VIDEO(get_VideoWidth(p)); }
    HRESULT STDMETHODCALLTYPE get_VideoHeight(LONG* p) override { POMREL_FWD_VIDEO(get_VideoHeight(p)); }
    // Setter values are passed on as they come: no range check and no cached copy here, so a later
    // get has to ask the target again.
    HRESULT STDMETHODCALLTYPE put_SourceLeft(LONG v) override { POMREL_FWD_VIDEO(put_SourceLeft(v)); }
    HRESULT STDMETHODCALLTYPE get_SourceLeft(LONG* p) override { POMREL_FWD_VIDEO(get_SourceLeft(p)); }
    HRESULT STDMETHODCALLTYPE put_SourceWidth(LONG v) override { POMREL_FWD_VIDEO(put_SourceWidth(v)); }
    HRESULT STDMETHODCALLTYPE get_SourceWidth(LONG* p) override { POMREL_FWD_VIDEO(get_SourceWidth(p)); }
    HRESULT STDMETHODCALLTYPE put_SourceTop(LONG v) override { POMREL_FWD_VIDEO(put_SourceTop(v)); }
    HRESULT STDMETHODCALLTYPE get_SourceTop(LONG* p) override { POMREL_FWD_VIDEO(get_SourceTop(p)); }
    HRESULT STDMETHODCALLTYPE put_SourceHeight(LONG v) override { POMREL_FWD_VIDEO(put_SourceHeight(v)); }
    HRESULT STDMETHODCALLTYPE get_SourceHeight(LONG* p) override { POMREL_FWD_VIDEO(get_SourceHeight(p)); }
    // The destination rectangle is handled like the source rectangle: each edge is a separate call
    // on the target, with no check here against the other three.
    HRESULT STDMETHODCALLTYPE put_DestinationLeft(LONG v) override {
        POMREL_FWD_VIDEO(put_DestinationLeft(v));
    }
    HRESULT STDMETHODCALLTYPE get_DestinationLeft(LONG* p) override {
        POMREL_FWD_VIDEO(get_DestinationLeft(p));
    }
    HRESULT STDMETHODCALLTYPE put_DestinationWidth(LONG v) override {
        POMREL_FWD_VIDEO(put_DestinationWidth(v));
    }
    HRESULT STDMETHODCALLTYPE get_DestinationWidth(LONG* p) override {
        POMREL_FWD_VIDEO(get_DestinationWidth(p));
    }
    HRESULT STDMETHODCALLTYPE put_DestinationTop(LONG v) override { POMREL_FWD_VIDEO(put_DestinationTop(v)); }
    HRESULT STDMETHODCALLTYPE get_DestinationTop(LONG* p) override {
        POMREL_FWD_VIDEO(get_DestinationTop(p));
    }
    HRESULT STDMETHODCALLTYPE put_DestinationHeight(LONG v) override {
        POMREL_FWD_VIDEO(put_DestinationHeight(v));
    }
    HRESULT STDMETHODCALLTYPE get_DestinationHeight(LONG* p) override {
        POMREL_FWD_VIDEO(get_DestinationHeight(p));
    }
    // Forwarded as one call and not as four separate puts, so the target receives the whole
    // rectangle at once. The order is left, top, width, height.
    HRESULT STDMETHODCALLTYPE SetSourcePosition(LONG l, LONG t, LONG w, LONG h) override {
        POMREL_FWD_VIDEO(SetSourcePosition(l, t, w, h));
    }
    HRESULT STDMETHODCALLTYPE GetSourcePosition(LONG* l, LONG* t, LONG* w, LONG* h) override {
        POMREL_FWD_VIDEO(GetSourcePosition(l, t, w, h));
    }
    // No default rectangle is known here; what the default is stays the target's decision.
    HRESULT STDMETHODCALLTYPE SetDefaultSourcePosition() override {
        POMREL_FWD_VIDEO(SetDefaultSourcePosition());
    }
    HRESULT STDMETHODCALLTYPE SetDestinationPosition(LONG l, LONG t, LONG w, LONG h) override {
        POMREL_FWD_VIDEO(SetDestinationPosition(l, t, w, h));
    }
    // The four pointers go on unchecked, so handling a null one is left to the target.
    HRESULT STDMETHODCALLTYPE GetDestinationPosition(LONG* l, LONG* t, LONG* w, LONG* h) override {
        POMREL_FWD_VIDEO(GetDestinationPosition(l, t, w, h));
    }
    HRESULT STDMETHODCALLTYPE SetDefaultDestinationPosition() override {
        POMREL_FWD_VIDEO(SetDefaultDestinationPosition());
    }
    HRESULT STDMETHODCALLTYPE GetVideoSize(LONG* w, LONG* h) override {
        POMREL_FWD_VIDEO(GetVideoSize(w, h));
    }
    // The start index, the entry count and both out-pointers are passed on untouched; nothing here
    // limits the count to the size of pPalette.
    HRESULT STDMETHODCALLTYPE GetVideoPaletteEntries(LONG lStart, LONG lEntries, LONG* pRetrieved,
                                                     LONG* pPalette) override {
        POMREL_FWD_VIDEO(GetVideoPaletteEntries(lStart, lEntries, pRetrieved, pPalette));
    }
    // Callers usually call this twice, first with a null pDIBImage to learn the size and then with
    // a buffer. Both calls take this same path, and no size is kept between them.
    HRESULT STDMETHODCALLTYPE GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override {
        POMREL_FWD_VIDEO(GetCurrentImage(pBufferSize, pDIBImage));
    }
    // The answer is the HRESULT itself, S_OK for yes and S_FALSE for no, so a SUCCEEDED test
    // cannot tell the two apart.
    HRESULT STDMETHODCALLTYPE IsUsingDefaultSource() override { POMREL_FWD_VIDEO(IsUsingDefaultSource()); }
    HRESULT STDMETHODCALLTYPE IsUsingDefaultDestination() override {
        POMREL_FWD_VIDEO(IsUsingDefaultDestination());
    }

#undef POMREL_FWD_VIDEO

  private:
    // Not owned: no AddRef is made on it here and no Release.
    CFilterGraph& m_graph;
};

}  // namespace pomrel
