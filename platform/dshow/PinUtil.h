// Small questions about pins and filters that graph building and the state
// machine ask again and again.
#pragma once

#include "ComPtr.h"

#include <pomrel_filter_registry.h>
#include <dshow.h>

#include <vector>

namespace pomrel {

std::vector<ComPtr<IPin>> GetPins(IBaseFilter* pFilter);
// Pins of one direction; bUnconnectedOnly skips connected ones.
std::vector<ComPtr<IPin>> GetPins(IBaseFilter* pFilter, PIN_DIRECTION dir, bool bUnconnectedOnly);
bool GetPinDirection(IPin* pPin, PIN_DIRECTION* pDir);
ComPtr<IBaseFilter> GetPinFilter(IPin* pPin);
ComPtr<IPin> GetConnectedPin(IPin* pPin);
// Pins whose name begins with '~' are not rendered while building.
bool IsHiddenPin(IPin* pPin);
// The (major, sub) pairs the pin enumerates, in its order.
std::vector<RegMediaType> GetPinTypes(IPin* pPin);
// Frees a media type that an enumerator or a pin allocated (the layer cannot
// use the kit's DeleteMediaType: the kit links the layer, not the reverse).
void FreeMediaTypeBlock(AM_MEDIA_TYPE& mt);
void DeleteEnumeratedType(AM_MEDIA_TYPE* pmt);
// A renderer: says so through IAMFilterMiscFlags, or has input pins and no
// output pins.
bool IsRendererFilter(IBaseFilter* pFilter);
// A renderer with at least one connected input pin: one that will post
// EC_COMPLETE when its stream ends.
bool IsConnectedRenderer(IBaseFilter* pFilter);
// The filters that receive data from pFilter's connected output pins.
std::vector<ComPtr<IBaseFilter>> GetDownstreamFilters(IBaseFilter* pFilter);
bool SameObject(IUnknown* pA, IUnknown* pB);

}  // namespace pomrel
