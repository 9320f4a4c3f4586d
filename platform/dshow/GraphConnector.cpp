/*
 * Finds chains of filters that join two pins, carries an output pin down to renderers, and chooses
 * and loads a source filter for a file name. The search is depth-first with backtracking: filters
 * already in the graph are tried first, then registered ones by merit, and a failed attempt is
 * unlinked or removed before the next. ConnectVia and ConnectThrough call each other for Connect,
 * as RenderPin and RenderThrough do for Render and RenderFile, with a falling depth that ends the
 * recursion. Changes to the graph go through CFilterGraph's own methods, whose callers here hold
 * the graph lock for the whole operation.
 */
#include "GraphConnector.h"

#include "FilterGraph.h"
#include "PinUtil.h"
#include "../win32/LayerInternal.h"

#include <uuids.h>

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>

namespace pomrel {

namespace {

// Intermediate filters between two pins, at most.
const int kMaxChainDepth = 5;

// GUID_NULL on either side is a wildcard, judged separately for major type and subtype, so a video
// type with a null subtype matches every video subtype.
bool TypeMatches(const RegMediaType& a, const RegMediaType& b) {
    auto same = [](const GUID& x, const GUID& y) {
        return IsEqualGUID(x, GUID_NULL) || IsEqualGUID(y, GUID_NULL) || IsEqualGUID(x, y);
    };
    return same(a.majortype, b.majortype) && same(a.subtype, b.subtype);
}

// Folds only A to Z, so the result does not depend on the locale and other letters must match
// exactly.
char16_t LowerAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// "scheme:" in front of a path; one letter is a drive, not a protocol.
bool SplitProtocol(const std::u16string& name, std::u16string* pScheme) {
    size_t colon = name.find(u':');
    if (colon == std::u16string::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        char16_t c = name[i];
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                  c == u'+' || c == u'-' || c == u'.';
        if (!ok) return false;
    }
    *pScheme = name.substr(0, colon);
    return true;
}

std::u16string Extension(const std::u16string& path) {
    size_t dot = path.rfind(u'.');
    size_t slash = path.find_last_of(u"/\\");
    // A dot before the last slash belongs to a directory: "a.b/clip" has no extension, while
    // "a.b/clip.wav" gives ".wav", dot included.
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return std::u16string();
    return path.substr(dot);
}

// Reads the check-byte ranges of one file on demand.
// The bytes of a file, for the sources' check bytes. Only a regular file is
// opened: a FIFO, a pipe or a device gives its data once, to the source that
// reads it, and opening a FIFO waits for a writer, which may never come. Such
// a file matches no check bytes.
class CFileBytes {
  public:
    explicit CFileBytes(const std::string& path) {
        struct stat st {};
        // Kept apart from whether the file could be opened, so a FIFO or an unreadable file still
        // counts as existing and can be matched by extension or probe.
        m_bExists = stat(path.c_str(), &st) == 0;
        if (m_bExists && S_ISREG(st.st_mode)) m_pFile = fopen(path.c_str(), "rb");
        if (m_pFile && fseeko(m_pFile, 0, SEEK_END) == 0) m_size = ftello(m_pFile);
    }
    ~CFileBytes() {
        if (m_pFile) fclose(m_pFile);
    }
    bool Exists() const { return m_bExists; }

    bool Matches(const RegCheckBytes& q) {
        if (!m_pFile) return false;
        LONGLONG cb = static_cast<LONGLONG>(q.value.size());
        // A negative offset counts from the end of the file: with 1000 bytes, -128 becomes 872.
        LONGLONG offset = q.llOffset < 0 ? m_size + q.llOffset : q.llOffset;
        // An empty value matches nothing, and a range that leaves the file fails before any read.
        if (cb == 0 || offset < 0 || offset + cb > m_size) return false;
        std::vector<BYTE> data(static_cast<size_t>(cb));
        if (fseeko(m_pFile, offset, SEEK_SET) != 0 ||
            fread(data.data(), 1, data.size(), m_pFile) != data.size())
            return false;
        for (size_t i = 0; i < data.size(); ++i) {
            // A mask shorter than the value is extended with 0xFF, so those bytes are compared in
            // full.
            BYTE mask = i < q.mask.size() ? q.mask[i] : 0xFF;
            // Only the file's byte is masked. With mask 0xF0, the value 0x30 matches a byte 0x3A,
            // whereas a value with bits outside its mask can never match.
            if ((data[i] & mask) != q.value[i]) return false;
        }
        return true;
    }

  private:
    bool m_bExists = false;
    FILE* m_pFile = nullptr;
    LONGLONG m_size = 0;
};

}  // namespace

// The snapshot is already sorted by merit and fixes the candidates for this connector's lifetime;
// later registrations do not affect a search under way.
CGraphConnector::CGraphConnector(CFilterGraph& graph) : m_graph(graph), m_registry(SnapshotFilters()) {}

void CGraphConnector::Unlink(IPin* pOut, IPin* pIn) {
    // Results ignored: this only undoes a connection made a moment ago.
    m_graph.Disconnect(pOut);
    // CFilterGraph::Disconnect breaks only the side it is given, so both pins are named.
    m_graph.Disconnect(pIn);
}

std::vector<FilterRegistration> CGraphConnector::Candidates(IPin* pOut) {
    std::vector<FilterRegistration> result;
    // With no candidates, ConnectVia and RenderPin are left with the filters already in the graph.
    if (m_bExistingOnly) return result;
    std::vector<RegMediaType> types = GetPinTypes(pOut);
    CLSID clsidOwner = GUID_NULL;
    ComPtr<IBaseFilter> pOwner = GetPinFilter(pOut);
    if (pOwner) pOwner->GetClassID(&clsidOwner);
    for (const FilterRegistration& e : m_registry) {
        // Source filters have no place in the middle of a chain, and a merit at or below
        // MERIT_DO_NOT_USE keeps a filter out of automatic building.
        if (e.bSource || e.dwMerit <= MERIT_DO_NOT_USE) continue;
        // Another copy of the upstream filter would only chain into itself.
        if (IsEqualGUID(e.clsid, clsidOwner)) continue;
        // Missing types on either side count as a possible match; the real connection attempt
        // decides later.
        bool bMatch = types.empty() || e.inputTypes.empty();
        for (size_t i = 0; !bMatch && i < types.size(); ++i) {
            for (const RegMediaType& t : e.inputTypes) {
                if (TypeMatches(types[i], t)) {
                    bMatch = true;
                    break;
                }
            }
        }
        if (bMatch) result.push_back(e);
    }
    return result;
}

HRESULT CGraphConnector::AddRegistered(const FilterRegistration& entry, ComPtr<IBaseFilter>* ppFilter) {
    ComPtr<IBaseFilter> pFilter;
    HRESULT hr = CreateRegisteredFilter(entry, pFilter.Out());
    if (FAILED(hr)) return hr;
    // Covers a factory that reports success without delivering a filter.
    if (!pFilter) return E_FAIL;
    hr = m_graph.AddFilter(pFilter.Get(), entry.name.empty() ? nullptr : entry.name.c_str());
    // If the graph refuses the filter, the local reference is dropped here, and ppFilter is set
    // only for a filter that is in the graph.
    if (FAILED(hr)) return hr;
    *ppFilter = pFilter;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Connect

HRESULT CGraphConnector::Connect(IPin* pOut, IPin* pIn) {
    ComPtr<IBaseFilter> pUp = GetPinFilter(pOut);
    ComPtr<IBaseFilter> pDown = GetPinFilter(pIn);
    if (!pUp || !pDown || !m_graph.Contains(pUp.Get()) || !m_graph.Contains(pDown.Get()))
        return VFW_E_NOT_IN_GRAPH;
    if (GetConnectedPin(pOut) || GetConnectedPin(pIn)) return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = m_graph.ConnectDirect(pOut, pIn, nullptr);
    if (SUCCEEDED(hr)) return S_OK;
    // Intermediate filters cure neither a loop nor a wrong pin direction, so the search is skipped
    // for these two errors.
    if (hr == VFW_E_CIRCULAR_GRAPH || hr == VFW_E_INVALID_DIRECTION) return hr;
    return ConnectVia(pOut, pIn, kMaxChainDepth) ? S_OK : VFW_E_CANNOT_CONNECT;
}

// The depth counts the filters still allowed in between. Connect starts at 5 and ConnectThrough
// passes on one less, so a sixth intermediate filter is refused at depth 0.
bool CGraphConnector::ConnectVia(IPin* pOut, IPin* pIn, int depth) {
    if (depth <= 0) return false;
    ComPtr<IBaseFilter> pUp = GetPinFilter(pOut);
    ComPtr<IBaseFilter> pDown = GetPinFilter(pIn);
    // Filters returns a copy, so the additions and removals made deeper in the recursion do not
    // disturb this loop. Trying present filters first reuses them before new ones are created.
    for (ComPtr<IBaseFilter>& pFilter : m_graph.Filters(false)) {
        if (pFilter.Get() == pUp.Get() || pFilter.Get() == pDown.Get()) continue;
        if (ConnectThrough(pFilter.Get(), pOut, pIn, depth)) return true;
    }
    for (const FilterRegistration& e : Candidates(pOut)) {
        ComPtr<IBaseFilter> pFilter;
        if (FAILED(AddRegistered(e, &pFilter))) continue;
        if (ConnectThrough(pFilter.Get(), pOut, pIn, depth)) return true;
        m_graph.RemoveFilter(pFilter.Get());  // undoes this attempt; nothing to report
    }
    return false;
}

bool CGraphConnector::ConnectThrough(IBaseFilter* pFilter, IPin* pOut, IPin* pIn, int depth) {
    for (ComPtr<IPin>& pFilterIn : GetPins(pFilter, PINDIR_INPUT, true)) {
        if (FAILED(m_graph.ConnectDirect(pOut, pFilterIn.Get(), nullptr))) continue;
        // Output pins are read after the input connected: parsers make theirs then.
        for (ComPtr<IPin>& pFilterOut : GetPins(pFilter, PINDIR_OUTPUT, true)) {
            if (IsHiddenPin(pFilterOut.Get())) continue;
            // The target is tried directly from this output before another filter is put in
            // between, which favours the shorter chain.
            if (SUCCEEDED(m_graph.ConnectDirect(pFilterOut.Get(), pIn, nullptr))) return true;
            if (ConnectVia(pFilterOut.Get(), pIn, depth - 1)) return true;
        }
        // pOut can hold one connection at a time, so it must be free again before the next input
        // pin is tried.
        Unlink(pOut, pFilterIn.Get());
    }
    return false;
}

// ---------------------------------------------------------------------------
// Render

HRESULT CGraphConnector::Render(IPin* pOut, bool bExistingOnly) {
    ComPtr<IBaseFilter> pOwner = GetPinFilter(pOut);
    if (!pOwner || !m_graph.Contains(pOwner.Get())) return VFW_E_NOT_IN_GRAPH;
    PIN_DIRECTION d;
    if (!GetPinDirection(pOut, &d) || d != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (GetConnectedPin(pOut)) return VFW_E_ALREADY_CONNECTED;
    // Set before the search starts, because Candidates reads it at every level of the recursion.
    m_bExistingOnly = bExistingOnly;
    return RenderPin(pOut, kMaxChainDepth);
}

HRESULT CGraphConnector::RenderPin(IPin* pOut, int depth) {
    if (depth <= 0) return VFW_E_CANNOT_RENDER;
    ComPtr<IBaseFilter> pOwner = GetPinFilter(pOut);
    for (ComPtr<IBaseFilter>& pFilter : m_graph.Filters(false)) {
        if (pFilter.Get() == pOwner.Get()) continue;
        HRESULT hr = RenderThrough(pFilter.Get(), pOut, depth);
        // Any success ends the search, a partial one included; later candidates are not tried for
        // a better result.
        if (SUCCEEDED(hr)) return hr;
    }
    for (const FilterRegistration& e : Candidates(pOut)) {
        ComPtr<IBaseFilter> pFilter;
        if (FAILED(AddRegistered(e, &pFilter))) continue;
        HRESULT hr = RenderThrough(pFilter.Get(), pOut, depth);
        if (SUCCEEDED(hr)) return hr;
        m_graph.RemoveFilter(pFilter.Get());  // undoes this attempt; nothing to report
    }
    return VFW_E_CANNOT_RENDER;
}

HRESULT CGraphConnector::RenderThrough(IBaseFilter* pFilter, IPin* pOut, int depth) {
    for (ComPtr<IPin>& pFilterIn : GetPins(pFilter, PINDIR_INPUT, true)) {
        if (FAILED(m_graph.ConnectDirect(pOut, pFilterIn.Get(), nullptr))) continue;
        // A renderer ends the branch; other filters must have their outputs rendered in turn.
        if (IsRendererFilter(pFilter)) return S_OK;
        int cRendered = 0, cPartial = 0, cFailed = 0;
        // Read only now that the input is connected, since some filters create their output pins
        // at that moment.
        for (ComPtr<IPin>& pFilterOut : GetPins(pFilter, PINDIR_OUTPUT, true)) {
            if (IsHiddenPin(pFilterOut.Get())) continue;
            HRESULT hr = RenderPin(pFilterOut.Get(), depth - 1);
            if (hr == S_OK)
                ++cRendered;
            else if (SUCCEEDED(hr))
                ++cPartial;
            else
                ++cFailed;
        }
        // Nothing left to render (outputs connected or hidden) ends the stream too.
        if (cFailed == 0) return cPartial == 0 ? S_OK : VFW_S_PARTIAL_RENDER;
        // One working output is enough to keep the filter: a splitter whose video renders and
        // whose audio fails gives VFW_S_PARTIAL_RENDER. If every output tried fails, the input is
        // unlinked and the next input pin gets its turn.
        if (cRendered + cPartial > 0) return VFW_S_PARTIAL_RENDER;
        Unlink(pOut, pFilterIn.Get());
    }
    return VFW_E_CANNOT_RENDER;
}

// ---------------------------------------------------------------------------
// RenderFile, AddSourceFilter

HRESULT CGraphConnector::RenderFile(LPCWSTR pszFile) {
    ComPtr<IBaseFilter> pSource;
    HRESULT hrAdd = AddSourceFilter(pszFile, pszFile, pSource.Out());
    if (FAILED(hrAdd)) return hrAdd;

    int cRendered = 0, cPartial = 0, cAudioFailed = 0, cVideoFailed = 0, cOtherFailed = 0;
    for (ComPtr<IPin>& pOut : GetPins(pSource.Get(), PINDIR_OUTPUT, true)) {
        if (IsHiddenPin(pOut.Get())) continue;
        // Read before rendering and used only to classify a failure, where the first type listed
        // decides between audio, video and other.
        std::vector<RegMediaType> types = GetPinTypes(pOut.Get());
        HRESULT hr = RenderPin(pOut.Get(), kMaxChainDepth);
        if (hr == S_OK) {
            ++cRendered;
        } else if (SUCCEEDED(hr)) {
            ++cPartial;
        } else if (!types.empty() && IsEqualGUID(types[0].majortype, MEDIATYPE_Audio)) {
            ++cAudioFailed;
        } else if (!types.empty() && IsEqualGUID(types[0].majortype, MEDIATYPE_Video)) {
            ++cVideoFailed;
        } else {
            ++cOtherFailed;
        }
    }
    int cFailed = cAudioFailed + cVideoFailed + cOtherFailed;
    // Also true for a source without any usable output pin, so such a file is reported as not
    // renderable and its source is removed.
    if (cRendered + cPartial == 0) {
        // Leave the graph as it was.
        m_graph.RemoveFilter(pSource.Get());
        return VFW_E_CANNOT_RENDER;
    }
    if (cFailed == 0 && cPartial == 0) return hrAdd;  // S_OK or VFW_S_DUPLICATE_NAME
    // The specific codes need every failure to be of one kind and no partial stream. With one
    // stream rendered and both an audio and a video stream failed, cFailed is 2 and equals neither
    // count, so the result is VFW_S_PARTIAL_RENDER.
    if (cPartial == 0 && cFailed == cAudioFailed) return VFW_S_AUDIO_NOT_RENDERED;
    if (cPartial == 0 && cFailed == cVideoFailed) return VFW_S_VIDEO_NOT_RENDERED;
    return VFW_S_PARTIAL_RENDER;
}

// Fills pChoices in the order AddSourceFilter will try them: extension matches, then check-byte
// matches, then probes, each group by merit. A protocol other than "file" is matched against the
// registered protocols alone. S_OK with an empty list means that no source claimed the name.
HRESULT CGraphConnector::ChooseSources(const std::u16string& name, std::vector<SourceChoice>* pChoices) {
    std::vector<const FilterRegistration*> sources;
    for (const FilterRegistration& e : m_registry) {
        if (e.bSource) sources.push_back(&e);
    }
    auto add = [&](const FilterRegistration& e, const RegMediaType* pType) {
        // The first match for a class stands. A source already found by its extension therefore
        // keeps no media type, even if its check bytes match as well.
        for (const SourceChoice& c : *pChoices) {
            if (IsEqualGUID(c.entry.clsid, e.clsid)) return;
        }
        SourceChoice c;
        c.entry = e;
        if (pType) {
            c.bHaveType = true;
            c.type = *pType;
        }
        pChoices->push_back(c);
    };

    std::u16string scheme;
    std::u16string path = name;
    // A file of that very name is that file, though it reads like "scheme:":
    // a name here may hold a colon ("Re: take 2.wav", "file:clip.mp4").
    struct stat st {};
    const bool bNamesAFile = stat(pomrel_win32::Utf8FromWide(name).c_str(), &st) == 0;
    if (!bNamesAFile && SplitProtocol(name, &scheme)) {
        if (!EqualNoCase(scheme, u"file")) {
            for (const FilterRegistration* e : sources) {
                for (const std::u16string& p : e->protocols) {
                    if (EqualNoCase(p, scheme)) add(*e, nullptr);
                }
            }
            return S_OK;
        }
        path = name.substr(5);
        if (path.compare(0, 2, u"//") == 0) path = path.substr(2);
    }

    CFileBytes file(pomrel_win32::Utf8FromWide(path));
    if (!file.Exists()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

    std::u16string ext = Extension(path);
    if (!ext.empty()) {
        for (const FilterRegistration* e : sources) {
            for (const std::u16string& x : e->extensions) {
                // Extensions may be registered with or without the dot: both "wav" and ".wav"
                // match ".WAV".
                if (EqualNoCase(x, ext) || EqualNoCase(u"." + x, ext)) add(*e, nullptr);
            }
        }
    }
    for (const FilterRegistration* e : sources) {
        // A source's patterns are alternatives, but all byte ranges within one pattern must match.
        // A pattern without ranges matches nothing, and the first full match supplies the media
        // type.
        for (const RegCheckPattern& pattern : e->checkBytes) {
            bool bAll = !pattern.bytes.empty();
            for (const RegCheckBytes& q : pattern.bytes) {
                if (!file.Matches(q)) {
                    bAll = false;
                    break;
                }
            }
            if (bAll) {
                add(*e, &pattern.mediaType);
                break;
            }
        }
    }
    for (const FilterRegistration* e : sources) {
        // The probe gets the path without a "file:" prefix, while Load later receives the name
        // exactly as the caller gave it.
        if (e->probe && e->probe(path)) add(*e, nullptr);
    }
    return S_OK;
}

HRESULT CGraphConnector::AddSourceFilter(LPCWSTR pszFile, LPCWSTR pszName, IBaseFilter** ppFilter) {
    std::vector<SourceChoice> choices;
    HRESULT hr = ChooseSources(pszFile, &choices);
    if (FAILED(hr)) return hr;
    // No source claimed the file at all, as opposed to the final return below, where sources were
    // found but none could load it.
    if (choices.empty()) return VFW_E_UNKNOWN_FILE_TYPE;

    for (const SourceChoice& c : choices) {
        ComPtr<IBaseFilter> pFilter;
        if (FAILED(CreateRegisteredFilter(c.entry, pFilter.Out())) || !pFilter) continue;
        ComPtr<IFileSourceFilter> pFileSource =
            QueryAs<IFileSourceFilter>(pFilter.Get(), IID_IFileSourceFilter);
        // Checked before the filter joins the graph, so a filter that cannot take a file name
        // needs no removal.
        if (!pFileSource) continue;
        // The filter joins the graph before it loads, so a failed Load has to take it out again.
        HRESULT hrAdd = m_graph.AddFilter(pFilter.Get(), pszName);
        if (FAILED(hrAdd)) continue;
        AM_MEDIA_TYPE mt{};
        mt.majortype = c.type.majortype;
        mt.subtype = c.type.subtype;
        // The type is passed only when check bytes identified it; otherwise null leaves the source
        // to find out for itself. On success the local reference passes to the caller, and hrAdd
        // is returned so that VFW_S_DUPLICATE_NAME is not lost.
        if (SUCCEEDED(pFileSource->Load(pszFile, c.bHaveType ? &mt : nullptr))) {
            *ppFilter = pFilter.Detach();
            return hrAdd;
        }
        m_graph.RemoveFilter(pFilter.Get());  // the next candidate may read the file
    }
    return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
}

}  // namespace pomrel
