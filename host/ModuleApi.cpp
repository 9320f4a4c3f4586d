/*
 * Loads the module, resolves its entries by ordinal and opens decoders through them.
 * CHostSession::Start has to succeed before OpenVideo or OpenAudio is called, since both go
 * straight through pointers that Load fills. COM is initialised when the session object is made,
 * ahead of Start, and is closed before the module is freed, because m_com is declared after
 * m_module.
 */
#include "ModuleApi.h"

#include <objbase.h>
#include <stdio.h>

#include "Console.h"
#include "ExitCodes.h"
#include "HostPlatform.h"

namespace {

template <class TFunction>
TFunction Entry(HMODULE hModule, int nOrdinal) {
    return reinterpret_cast<TFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(hModule, MAKEINTRESOURCEA(nOrdinal))));
}

}  // namespace

// Keeps the trailing separator so that a file name can be appended directly: "/opt/x/pomrel" gives
// "/opt/x/".
std::basic_string<WCHAR> FolderOf(const std::basic_string<WCHAR>& strPath) {
    size_t cch = strPath.size();
    while (cch > 0 && !IsHostPathSeparator(strPath[cch - 1])) --cch;
    return strPath.substr(0, cch);
}

std::basic_string<WCHAR> DefaultModulePath() {
    WCHAR szPath[MAX_PATH] = {};
    DWORD cch = GetModuleFileNameW(NULL, szPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) return kModuleFileName;  // fall back to the loader's search
    return FolderOf(std::basic_string<WCHAR>(szPath, cch)) + kModuleFileName;
}

CPomrelModule::~CPomrelModule() {
    if (m_hQuonda != NULL) FreeLibrary(m_hQuonda);
    if (m_hModule != NULL) FreeLibrary(m_hModule);
}

bool CPomrelModule::Load(LPCWSTR pszModulePath) {
    std::basic_string<WCHAR> strPath = pszModulePath ? pszModulePath : DefaultModulePath();
    m_hModule = LoadLibraryW(strPath.c_str());
    if (m_hModule == NULL) {
        fprintf(stderr, "pomrel: cannot load the module %s (error %lu)\n", ToUtf8(strPath.c_str()).c_str(),
                (unsigned long)GetLastError());
        return false;
    }
    pfnGetFileDecInfo = Entry<PFN_GetFileDecInfo>(m_hModule, POMREL_ORD_GET_FILE_DEC_INFO);
    pfnCreateVideoFileDecoder = Entry<PFN_CreateVideoFileDecoder>(m_hModule, POMREL_ORD_CREATE_VIDEO_DECODER);
    pfnDestroyVideoFileDecoder = Entry<PFN_DestroyFileDecoder>(m_hModule, POMREL_ORD_DESTROY_VIDEO_DECODER);
    pfnCreateAudioFileDecoder = Entry<PFN_CreateAudioFileDecoder>(m_hModule, POMREL_ORD_CREATE_AUDIO_DECODER);
    pfnDestroyAudioFileDecoder = Entry<PFN_DestroyFileDecoder>(m_hModule, POMREL_ORD_DESTROY_AUDIO_DECODER);
    pfnGetMediaDescription = Entry<PFN_GetMediaDescription>(m_hModule, POMREL_ORD_GET_MEDIA_DESCRIPTION);
    pfnFreeMediaDescription = Entry<PFN_FreeMediaDescription>(m_hModule, POMREL_ORD_FREE_MEDIA_DESCRIPTION);
    // One missing entry fails the whole load, so after a successful Load these seven can be called
    // without a NULL test. The library is not freed here; the destructor does that.
    if (!pfnGetFileDecInfo || !pfnCreateVideoFileDecoder || !pfnDestroyVideoFileDecoder ||
        !pfnCreateAudioFileDecoder || !pfnDestroyAudioFileDecoder || !pfnGetMediaDescription ||
        !pfnFreeMediaDescription) {
        fprintf(stderr, "pomrel: %s lacks an entry of the plug-in's export table\n",
                ToUtf8(strPath.c_str()).c_str());
        return false;
    }

    // A module path without a separator gives an empty folder, which leaves finding this library
    // to the loader's search.
    std::basic_string<WCHAR> strQuonda = FolderOf(strPath);
    for (const char* p = QUONDA_LIBRARY_NAME; *p != 0; ++p) strQuonda += (WCHAR)*p;
    m_hQuonda = LoadLibraryW(strQuonda.c_str());
    // This library is optional: Load succeeds without it. The four pointers are not checked here,
    // so a caller has to test each one before use, even when the library was loaded.
    if (m_hQuonda != NULL) {
        pfnGetProgramCount = Entry<PFN_QuondaGetProgramCount>(m_hQuonda, QUONDA_ORD_GET_PROGRAM_COUNT);
        pfnGetProgram = Entry<PFN_QuondaGetProgram>(m_hQuonda, QUONDA_ORD_GET_PROGRAM);
        pfnGetStreamCount = Entry<PFN_QuondaGetStreamCount>(m_hQuonda, QUONDA_ORD_GET_STREAM_COUNT);
        pfnGetStream = Entry<PFN_QuondaGetStream>(m_hQuonda, QUONDA_ORD_GET_STREAM);
    }
    return true;
}

CComScope::CComScope() : m_hr(CoInitializeEx(NULL, COINIT_MULTITHREADED)) {}

CComScope::~CComScope() {
    // S_FALSE, returned when the thread already had COM initialised, counts as success and needs
    // its own CoUninitialize. After a failure there is nothing to balance.
    if (SUCCEEDED(m_hr)) CoUninitialize();
}

int CHostSession::Start(LPCWSTR pszModule) {
    if (!m_module.Load(pszModule)) return kExitNoModule;
    // The attempt was made when m_com was constructed; only its result is looked at here, so a
    // module that fails to load is reported first.
    if (!m_com.IsReady()) {
        fprintf(stderr, "pomrel: cannot initialise COM\n");
        return kExitNoModule;
    }
    return kExitOk;
}

// The caller owns the decoder and has to pass it to the module's matching destroy entry while this
// session still exists, as CHostDecoder does.
VideoDecoder* CHostSession::OpenVideo(LPCWSTR pszFile) const {
    VideoDecoder* pDecoder = m_module.pfnCreateVideoFileDecoder(pszFile, 0, 0, 0);
    if (pDecoder == NULL) fprintf(stderr, "pomrel: cannot open %s as video\n", ToUtf8(pszFile).c_str());
    return pDecoder;
}

AudioDecoder* CHostSession::OpenAudio(LPCWSTR pszFile) const {
    AudioDecoder* pDecoder = m_module.pfnCreateAudioFileDecoder(pszFile, 0, 0, 0);
    if (pDecoder == NULL) fprintf(stderr, "pomrel: cannot open %s as audio\n", ToUtf8(pszFile).c_str());
    return pDecoder;
}
