// CTransInPlaceFilter: a transform whose output type is its input type and
// which works on the sample it receives. Both connections share one allocator
// whenever possible; then Transform modifies the sample in place and the same
// sample goes downstream. When the allocators differ (a read-only upstream
// allocator with bModifiesData, or a downstream pin that refuses the upstream
// allocator) the sample is copied into an output buffer first.
//
// Connection: an unconnected side proposes no types; once one side is
// connected, the other offers the types of that side's peer. When the second
// pin connects with a different type, or the output connects with an allocator
// other than the input's, the other pin is reconnected through the graph
// (IFilterGraph2::ReconnectEx or IFilterGraph::Reconnect); outside a graph the
// pins stay as they are and samples are copied.
//
// Transform runs on the streaming thread with the receive lock held and may
// block; Stop, Pause and BeginFlush are virtual on the filter, so that a
// derived filter can release its wait there before calling the base.
#pragma once

#include "TransformFilter.h"

class CTransInPlaceInputPin;
class CTransInPlaceOutputPin;

class CTransInPlaceFilter : public CTransformFilter {
  public:
    // bModifiesData: TRUE forbids sharing a read-only allocator (the data would
    // be changed under the upstream filter); FALSE means pure pass-through.
    CTransInPlaceFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr,
                        bool bModifiesData = true);

    // CTransInPlaceFilter
    // Required: works on pSample in place. S_OK delivers it, S_FALSE drops it,
    // an error stops the stream.
    virtual HRESULT Transform(IMediaSample* pSample) = 0;

    // CTransformFilter: an in-place filter answers these itself.
    // S_OK: the type does not change.
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    // No types of its own (the pins offer their peers').
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // Optional: the upstream allocator's sizes (else one 1-byte buffer), merged
    // with downstream's request.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
    // Reconnects the other pin when its type differs from this connection's.
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;
    // Transform in place (or on a copy) and deliver.
    HRESULT Receive(IMediaSample* pSample) override;

    BOOL UsingDifferentAllocators() const;
    BOOL ModifiesData() const { return m_bModifiesData; }
    CTransInPlaceInputPin* InPlaceInputPin() const;
    CTransInPlaceOutputPin* InPlaceOutputPin() const;

  protected:
    HRESULT CreatePins() override;
    // A buffer of the output allocator holding a copy of pSource's data and
    // properties; NULL when none could be had.
    IMediaSample* Copy(IMediaSample* pSource);

    BOOL m_bModifiesData;

  private:
    HRESULT Transform(IMediaSample* /*pIn*/, IMediaSample* /*pOut*/) override { return E_UNEXPECTED; }
};
