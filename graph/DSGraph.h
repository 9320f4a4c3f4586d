// Graph search and surgery helpers.
//
// Free functions over the public DirectShow interfaces, used to find what the
// graph manager built for a file and to cut it down to the capture chain.
//
// References: an interface handed back through an out-parameter carries one
// reference for the caller; every other reference a helper obtains is
// released before it returns, and every media type it reads is freed.
//
// Results: S_OK, E_POINTER for a NULL graph, filter or out-parameter, E_FAIL
// when nothing matches or an enumeration cannot be started, unless a helper
// says otherwise. A failed call on one item (QueryDirection, QueryPinInfo,
// GetClassID, QueryInterface, ConnectionMediaType) skips that item.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "FactoryTemplate.h"

// Lists the graph's filters (at most the first 128) to the log channel. A
// failure to enumerate or to query a filter is named on the trace channel.
// Always 0; a NULL graph lists nothing.
HRESULT DumpGraphFilters(IGraphBuilder* pGraphBuilder);

// First pin of the filter with the given direction, connected or not.
HRESULT GetDirectionPin(IBaseFilter* pFilter, PIN_DIRECTION dirWanted, IPin** ppPin);

// First pin (either direction) that enumerates a media type matching the major
// and sub type; GUID_NULL matches any.
HRESULT GetMediaTypePin(IBaseFilter* pFilter, GUID guidMajor, GUID guidSub, IPin** ppPin);

// First filter of the graph whose class ID is clsid.
HRESULT GetCLSIDFilter(IGraphBuilder* pGraphBuilder, CLSID clsid, IBaseFilter** ppFilter);

// First filter of the graph that answers QueryInterface for riid.
HRESULT GetSupportIIDFilter(IGraphBuilder* pGraphBuilder, IID riid, IBaseFilter** ppFilter);

// Depth-first search against the data flow, starting with the filter itself,
// for a filter of class clsid.
HRESULT GetUpstreamCLSIDFilter(IBaseFilter* pFilter, CLSID clsid, IBaseFilter** ppFilter);

// Disconnects every pin of the filter (and its peers) and removes it from the
// graph. When pMajorType and ppPeerPin are given and *ppPeerPin is still NULL,
// the peer of the first connection of that major type is handed back there.
// Result: that of IGraphBuilder::RemoveFilter, or E_POINTER.
HRESULT DisconnectRemoveFilter(IGraphBuilder* pGraphBuilder, IBaseFilter* pFilter, const GUID* pMajorType,
                               IPin** ppPeerPin);

// Removes the filter and everything downstream of it that does not lead to
// pStopFilter. Result: 1 when the filter leads to the stop filter and stays,
// 0 when it was removed, E_POINTER.
HRESULT RemoveDownstreamBranch(IGraphBuilder* pGraphBuilder, IBaseFilter* pFilter, IBaseFilter* pStopFilter);

// Walks upstream from the filter and removes every branch hanging off that
// chain which does not lead to pStopFilter (the filter itself when NULL).
// Result: 0, or E_POINTER.
HRESULT RemoveUnusedBranches(IGraphBuilder* pGraphBuilder, IBaseFilter* pFilter, IBaseFilter* pStopFilter);

// Creates one of the module's own kit filters (no owning object) and hands
// back its IBaseFilter, which then holds the only reference. Result: that of
// the query, the creation's failure, or E_OUTOFMEMORY when no object came.
HRESULT CreateKitFilter(LPFNNewCOMObject pfnCreate, IBaseFilter** ppFilter);
