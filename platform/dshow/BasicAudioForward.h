// CBasicAudioForward: the manager's IBasicAudio, forwarded to the first filter
// exposing it; E_NOINTERFACE from every method when there is none.
#pragma once

#include "GraphPart.h"
#include "RendererForward.h"

#include <dshow.h>

namespace pomrel {

class CBasicAudioForward final : public IBasicAudio {
  public:
    explicit CBasicAudioForward(CFilterGraph& graph) : m_graph(graph) {}

    POMREL_GRAPH_PART_IUNKNOWN
    POMREL_NO_DISPATCH

#define POMREL_FWD_AUDIO(call)                                      \
    return ForwardToRenderer<IBasicAudio>(m_graph, IID_IBasicAudio, \
                                          [&](IBasicAudio* pTarget) { return pTarget->call; })

    // IBasicAudio
    HRESULT STDMETHODCALLTYPE put_Volume(LONG lVolume) override { POMREL_FWD_AUDIO(put_Volume(lVolume)); }
    HRESULT STDMETHODCALLTYPE get_Volume(LONG* plVolume) override { POMREL_FWD_AUDIO(get_Volume(plVolume)); }
    HRESULT STDMETHODCALLTYPE put_Balance(LONG lBalance) override { POMREL_FWD_AUDIO(put_Balance(lBalance)); }
    HRESULT STDMETHODCALLTYPE get_Balance(LONG* plBalance) override {
        POMREL_FWD_AUDIO(get_Balance(plBalance));
    }

#undef POMREL_FWD_AUDIO

  private:
    CFilterGraph& m_graph;
};

}  // namespace pomrel
