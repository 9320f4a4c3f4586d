// Part of libpomrel_platform.so: the registry entries of the system filters,
// made when the layer loads, and the loading of libpomrel_filters.so, whose
// code they call on first use (a probe or a filter to create).
#include <initguid.h>
#include <pomrel_system_filters.h>

#include <pomrel_filter_registry.h>
#include "../../platform/win32/LayerInternal.h"
#include <uuids.h>

#include <atomic>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace pomrel {
// The decoding threads that PomrelSetVideoDecoderThreads asked for.
static std::atomic<int> g_cVideoDecoderThreads{0};

namespace {

// What libpomrel_filters.so exports (PomrelFilters.cpp there).
typedef HRESULT (*CreateFn)(REFCLSID clsid, IBaseFilter** ppFilter);
typedef int (*ProbeFn)(const char* pszUtf8Path);  // 0 not a media file, 1 a media file, 2 an ASF file

struct FiltersLibrary {
    std::once_flag once;
    CreateFn pCreate = nullptr;
    ProbeFn pProbe = nullptr;
};

FiltersLibrary& Library() {
    static FiltersLibrary* pLib = new FiltersLibrary;  // never destroyed: the library stays loaded
    return *pLib;
}

// dladdr maps the address of a function of this library back to the file it was loaded from, so
// that the filters library is looked for in the same folder. A name without a slash, or a failed
// lookup, gives the current directory.
std::string ThisLibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PomrelLoadSystemFilters), &info) == 0 || !info.dli_fname) return ".";
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The load is tried once per process: a failed attempt also completes the call_once, so later
// calls return NULL without trying again. Both exports must be found, else the library counts as
// not loaded.
FiltersLibrary* LoadedLibrary() {
    FiltersLibrary& lib = Library();
    std::call_once(lib.once, [&lib] {
        std::string path = ThisLibraryFolder() + "/libpomrel_filters.so";
        // RTLD_NOW makes an unresolved function fail here instead of at its first call, and
        // RTLD_LOCAL keeps the library's symbols out of the lookups of others. The handle is
        // dropped because nothing closes the library.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) return;
        lib.pCreate = reinterpret_cast<CreateFn>(dlsym(h, "PomrelFiltersCreate"));
        lib.pProbe = reinterpret_cast<ProbeFn>(dlsym(h, "PomrelFiltersProbe"));
    });
    return lib.pCreate && lib.pProbe ? &lib : nullptr;
}

// Both source entries probe the same file one after the other; the answer is
// kept for the file as it was (size and change time) so that it opens once.
int ProbeCached(const std::u16string& path) {
    static std::mutex mutex;
    static std::string lastPath;
    static struct stat lastStat;
    static int lastResult = 0;
    std::string utf8 = pomrel_win32::Utf8FromWide(path);
    struct stat st {};
    // A path that cannot be examined counts as no media file, and the remembered answer stays.
    if (stat(utf8.c_str(), &st) != 0) return 0;
    {
        // The lock is released before the probe, which may be slow. Two threads can therefore
        // probe at the same time, and the one that finishes last leaves its answer in the cache.
        std::lock_guard<std::mutex> lock(mutex);
        if (utf8 == lastPath && st.st_size == lastStat.st_size &&
            st.st_mtim.tv_sec == lastStat.st_mtim.tv_sec && st.st_mtim.tv_nsec == lastStat.st_mtim.tv_nsec &&
            st.st_ino == lastStat.st_ino)
            return lastResult;
    }
    FiltersLibrary* lib = LoadedLibrary();
    int result = lib ? lib->pProbe(utf8.c_str()) : 0;
    std::lock_guard<std::mutex> lock(mutex);
    lastPath = utf8;
    lastStat = st;
    lastResult = result;
    return result;
}

// Holds a copy of the class ID and puts off loading the filters library until a filter is created,
// so registration itself loads nothing.
FilterFactory Factory(const CLSID& clsid) {
    return [clsid](IBaseFilter** ppFilter) -> HRESULT {
        FiltersLibrary* lib = LoadedLibrary();
        if (!lib) return REGDB_E_CLASSNOTREG;
        return lib->pCreate(clsid, ppFilter);
    };
}

std::vector<RegMediaType> WmaTypes() {
    std::vector<RegMediaType> types;
    for (DWORD tag : {0x160u, 0x161u, 0x162u, 0x163u, 0x00Au}) {
        GUID g = MEDIASUBTYPE_PCM;
        // Format tag subtypes differ from MEDIASUBTYPE_PCM in Data1 alone: tag 0x161 gives
        // {00000161-0000-0010-8000-00AA00389B71}.
        g.Data1 = tag;
        types.push_back({MEDIATYPE_Audio, g});
    }
    return types;
}

FilterRegistration WmaDecoderEntry() {
    FilterRegistration e;
    e.clsid = CLSID_PomrelWmaDecoder;
    e.name = u"WMAudio Decoder DMO";
    // One above the general audio decoder, which accepts any audio subtype, so that by merit this
    // entry comes first for the tags both can take.
    e.dwMerit = MERIT_NORMAL + 1;
    e.inputTypes = WmaTypes();
    e.outputTypes = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
    e.factory = Factory(e.clsid);
    return e;
}

void RegisterSystemFilters() {
    FilterRegistration source;
    source.clsid = CLSID_PomrelFileSource;
    source.name = u"File Source (FFmpeg)";
    source.dwMerit = MERIT_NORMAL;
    source.bSource = true;
    source.outputTypes = {{MEDIATYPE_Video, GUID_NULL}, {MEDIATYPE_Audio, GUID_NULL}};
    // The probe answer divides the files between the two source entries: 1 belongs to this one, 2
    // to the reader below, and 0 to neither.
    source.probe = [](const std::u16string& path) { return ProbeCached(path) == 1; };
    source.factory = Factory(source.clsid);
    RegisterFilter(source);

    // The copy keeps the merit, the source flag and the output types. The probe and the factory
    // have to be replaced along with the ID, since the copied factory still holds the class ID of
    // the file source.
    FilterRegistration reader = source;
    reader.clsid = CLSID_PomrelWmReader;
    reader.name = u"WM ASF Reader";
    reader.probe = [](const std::u16string& path) { return ProbeCached(path) == 2; };
    reader.factory = Factory(reader.clsid);
    RegisterFilter(reader);

    FilterRegistration video;
    video.clsid = CLSID_PomrelVideoDecoder;
    video.name = u"Video Decoder (FFmpeg)";
    video.dwMerit = MERIT_NORMAL;
    video.inputTypes = {{MEDIATYPE_Video, GUID_NULL}};
    video.outputTypes = {{MEDIATYPE_Video, MEDIASUBTYPE_YV12},
                         {MEDIATYPE_Video, MEDIASUBTYPE_YUY2},
                         {MEDIATYPE_Video, MEDIASUBTYPE_RGB32},
                         {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}};
    video.factory = Factory(video.clsid);
    RegisterFilter(video);

    FilterRegistration audio;
    audio.clsid = CLSID_PomrelAudioDecoder;
    audio.name = u"Audio Decoder (FFmpeg)";
    audio.dwMerit = MERIT_NORMAL;
    audio.inputTypes = {{MEDIATYPE_Audio, GUID_NULL}};
    audio.outputTypes = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
    audio.factory = Factory(audio.clsid);
    RegisterFilter(audio);

    RegisterFilter(WmaDecoderEntry());

    FilterRegistration vr;
    vr.clsid = CLSID_PomrelVideoRenderer;
    vr.name = u"Video Renderer";
    vr.dwMerit = MERIT_PREFERRED;
    vr.inputTypes = {{MEDIATYPE_Video, GUID_NULL}};
    vr.factory = Factory(vr.clsid);
    RegisterFilter(vr);

    FilterRegistration ar;
    ar.clsid = CLSID_PomrelAudioRenderer;
    ar.name = u"Audio Renderer";
    ar.dwMerit = MERIT_PREFERRED;
    ar.inputTypes = {{MEDIATYPE_Audio, GUID_NULL}};
    ar.factory = Factory(ar.clsid);
    RegisterFilter(ar);
}

// The constructor of the global object runs while the library is being loaded, so RegisterFilter
// and whatever it uses must already work during static initialization.
struct RegisterAtLoad {
    RegisterAtLoad() { RegisterSystemFilters(); }
} g_registerAtLoad;

// Folds the ASCII capitals of a but not those of b, so b must be given in lower case: "RegSvr32"
// equals "regsvr32", but nothing would equal "Open".
bool EqualNoCase(const std::u16string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t c = a[i] >= u'A' && a[i] <= u'Z' ? static_cast<char16_t>(a[i] + 32) : a[i];
        if (c != static_cast<unsigned char>(b[i])) return false;
    }
    return true;
}

// Besides folding ASCII capitals it turns backslashes into slashes, so the path code below has one
// separator to look for: "C:\Windows" becomes "c:/windows".
std::u16string Lower(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (c == u'\\') c = u'/';
    }
    return s;
}

}  // namespace
}  // namespace pomrel

using namespace pomrel;

extern "C" {

// Lets a caller load the filters library ahead of the first probe or filter; after a failure it
// keeps returning E_FAIL, as the outcome is remembered.
HRESULT WINAPI PomrelLoadSystemFilters(void) { return LoadedLibrary() ? S_OK : E_FAIL; }

// Puts back the same entry that is made at load, so merit and types do not change when the decoder
// is removed and registered again.
void WINAPI PomrelSetWmaDecoderRegistered(BOOL bRegistered) {
    if (bRegistered)
        RegisterFilter(WmaDecoderEntry());
    else
        UnregisterFilter(CLSID_PomrelWmaDecoder);
}

BOOL WINAPI PomrelIsWmaDecoderRegistered(void) {
    return FindRegisteredFilter(CLSID_PomrelWmaDecoder) ? TRUE : FALSE;
}

// Negative counts become 0, which is also the initial value.
void WINAPI PomrelSetVideoDecoderThreads(int cThreads) {
    g_cVideoDecoderThreads = cThreads < 0 ? 0 : cThreads;
}

int WINAPI PomrelVideoDecoderThreads(void) { return g_cVideoDecoderThreads; }

// Recognizes a request to run regsvr32 on wmadmod.dll and answers it by registering the layer's
// own WMA decoder entry, without starting a program. FALSE means that the request is something
// else and that nothing was changed. A NULL or empty verb counts as "open".
BOOL WINAPI PomrelShellExecuteRegistration(LPCWSTR lpVerb, LPCWSTR lpFile, LPCWSTR lpParameters) {
    if (lpVerb && *lpVerb && !EqualNoCase(lpVerb, "open")) return FALSE;
    if (!lpFile || !lpParameters) return FALSE;
    // The program: regsvr32 or regsvr32.exe, bare or in the system directory.
    std::u16string file = Lower(lpFile);
    size_t slash = file.rfind(u'/');
    std::u16string name = slash == std::u16string::npos ? file : file.substr(slash + 1);
    if (!EqualNoCase(name, "regsvr32") && !EqualNoCase(name, "regsvr32.exe")) return FALSE;
    if (slash != std::u16string::npos) {
        WCHAR szSystem[MAX_PATH];
        UINT cch = GetSystemDirectoryW(szSystem, MAX_PATH);
        // For a buffer that is too small GetSystemDirectoryW returns the size it needs, so a
        // result of MAX_PATH or more means that szSystem holds no path.
        if (cch == 0 || cch >= MAX_PATH) return FALSE;
        std::u16string dir = Lower(szSystem);
        while (!dir.empty() && dir.back() == u'/') dir.pop_back();
        if (file.substr(0, slash) != dir) return FALSE;
    }
    // The parameters: switches ("/s", "-s"; "/u" unregisters, which is not
    // the request) and one file name, wmadmod.dll, bare or with a folder,
    // perhaps quoted, perhaps with spaces in the folder.
    std::u16string params = Lower(lpParameters);
    std::u16string path;
    size_t pos = 0;
    // Splits at spaces. The last token sets pos to size + 1, which ends the loop; a trailing or
    // doubled space yields an empty token, skipped below.
    while (pos <= params.size()) {
        size_t end = params.find(u' ', pos);
        if (end == std::u16string::npos) end = params.size();
        std::u16string token = params.substr(pos, end - pos);
        pos = end + 1;
        // The length limit and the search for a second slash tell "/s" from a path such as
        // "/codecs/wmadmod.dll", which also starts with a slash.
        bool bSwitch = token.size() >= 2 && token.size() <= 3 && (token[0] == u'/' || token[0] == u'-') &&
                       token.find(u'/', 1) == std::u16string::npos;
        if (bSwitch) {
            if (token[1] == u'u') return FALSE;
            continue;
        }
        if (token.empty()) continue;
        // Joins the pieces of a path with spaces again. From /s "C:\My Codecs\wmadmod.dll" the
        // switch is dropped, the other two tokens become "c:/my codecs/wmadmod.dll" with its
        // quotes, and the quotes go after the loop.
        path += path.empty() ? token : u" " + token;
    }
    path.erase(std::remove(path.begin(), path.end(), u'"'), path.end());
    size_t s = path.rfind(u'/');
    // The folder plays no part, just the name after the last slash. A second file name fails here,
    // because the joined text "a.dll wmadmod.dll" is not the expected name.
    if (!EqualNoCase(s == std::u16string::npos ? path : path.substr(s + 1), "wmadmod.dll")) return FALSE;
    PomrelSetWmaDecoderRegistered(TRUE);
    return TRUE;
}

}  // extern "C"
