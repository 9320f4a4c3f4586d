// The filter registry of the Linux platform layer.
//
// The Linux layer has no system registry; filter classes that the graph manager
// may pick while it builds a graph (intelligent connect, RenderFile) are listed
// here instead. An entry gives what DirectShow keeps under a filter's
// registration: class ID, friendly name, merit, the media types of its input and
// output pins, and, for a source filter, how it recognises a file.
//
// Thread-safe: entries may be added and removed from any thread. The graph
// manager works on a copy taken when a search starts.
#pragma once

#include <strmif.h>

#include <functional>
#include <string>
#include <vector>

namespace pomrel {

// A media type as registered for a pin. GUID_NULL is a wildcard.
struct RegMediaType {
    GUID majortype;
    GUID subtype;
};

// One (offset, length, mask, value) quadruple of check bytes. A negative offset
// counts from the end of the file; an empty mask means all ones. Matches when
// every byte of (data AND mask) equals value.
struct RegCheckBytes {
    LONGLONG llOffset = 0;
    std::vector<BYTE> mask;
    std::vector<BYTE> value;
};

// One pattern: every quadruple must match. The media type handed to the
// source's IFileSourceFilter::Load when it does.
struct RegCheckPattern {
    std::vector<RegCheckBytes> bytes;
    RegMediaType mediaType{};
};

// Probe callback of a source: TRUE when the source takes the file (path in
// UTF-16). Called without any registry or graph lock held.
typedef std::function<bool(const std::u16string& path)> FileProbe;

// Creates one instance of the filter (one reference in *ppFilter).
typedef std::function<HRESULT(IBaseFilter** ppFilter)> FilterFactory;

struct FilterRegistration {
    CLSID clsid{};
    std::u16string name;                    // friendly name, also the name in the graph
    DWORD dwMerit = 0;                      // MERIT_* value
    std::vector<RegMediaType> inputTypes;   // types any input pin takes
    std::vector<RegMediaType> outputTypes;  // types the output pins give
    // Source filters (IFileSourceFilter). The graph manager tries, in this
    // order: protocol ("scheme:" before the path), file extension (".avi",
    // compared without case), check bytes, and last the probe callback.
    bool bSource = false;
    std::vector<std::u16string> protocols;
    std::vector<std::u16string> extensions;
    std::vector<RegCheckPattern> checkBytes;
    FileProbe probe;
    // Empty: CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter).
    FilterFactory factory;
};

// Adds an entry, replacing one with the same class ID. E_INVALIDARG for
// GUID_NULL as class ID.
HRESULT RegisterFilter(const FilterRegistration& entry);

// Removes the entry with this class ID: S_OK, or S_FALSE when there was none.
HRESULT UnregisterFilter(REFCLSID clsid);

// TRUE when an entry with this class ID is present; a copy in *pEntry if given.
bool FindRegisteredFilter(REFCLSID clsid, FilterRegistration* pEntry = nullptr);

// A copy of every entry, highest merit first; entries of equal merit keep the
// order in which they were registered.
std::vector<FilterRegistration> SnapshotFilters();

// Creates an instance of a registered filter through its factory or COM.
HRESULT CreateRegisteredFilter(const FilterRegistration& entry, IBaseFilter** ppFilter);

}  // namespace pomrel
