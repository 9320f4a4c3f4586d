// The module as a host application sees it: loaded by path with LoadLibraryW,
// every entry found by its ordinal, the decoders called through their tables.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>

#include "ExitCodes.h"
#include "pomrel.h"
#include "quonda.h"

typedef VideoDecoder*(POMREL_CDECL* PFN_CreateVideoFileDecoder)(const PomrelWChar* pszPath, int32_t nParam1,
                                                                int32_t nParam2, int32_t nUnused);
typedef AudioDecoder*(POMREL_CDECL* PFN_CreateAudioFileDecoder)(const PomrelWChar* pszPath, int32_t nParam1,
                                                                int32_t nParam2, int32_t nUnused);
typedef void(POMREL_CDECL* PFN_DestroyFileDecoder)(void* pDecoder);
typedef QuondaDescription*(POMREL_CDECL* PFN_GetMediaDescription)(const PomrelWChar* pszPath,
                                                                  int32_t nUnused);
typedef int32_t(POMREL_CDECL* PFN_FreeMediaDescription)(QuondaDescription* pDescription);

// The tables of the two decoder kinds, read from the objects as a C host does.
inline const VideoDecoderTable* TableOf(VideoDecoder* pDecoder) {
    return *reinterpret_cast<const VideoDecoderTable* const*>(pDecoder);
}
inline const AudioDecoderVtbl* TableOf(AudioDecoder* pDecoder) {
    return *reinterpret_cast<const AudioDecoderVtbl* const*>(pDecoder);
}

// The loaded module and its entries; the module is freed with the object.
class CPomrelModule {
  public:
    CPomrelModule() = default;
    ~CPomrelModule();
    CPomrelModule(const CPomrelModule&) = delete;
    CPomrelModule& operator=(const CPomrelModule&) = delete;

    // Loads the module (NULL: the one beside the host) and finds every entry.
    // On failure writes one line to stderr and returns false.
    bool Load(LPCWSTR pszModulePath);

    PFN_GetFileDecInfo pfnGetFileDecInfo = NULL;                  // 1
    PFN_CreateVideoFileDecoder pfnCreateVideoFileDecoder = NULL;  // 100
    PFN_DestroyFileDecoder pfnDestroyVideoFileDecoder = NULL;     // 101
    PFN_CreateAudioFileDecoder pfnCreateAudioFileDecoder = NULL;  // 200
    PFN_DestroyFileDecoder pfnDestroyAudioFileDecoder = NULL;     // 201
    PFN_GetMediaDescription pfnGetMediaDescription = NULL;        // 300
    PFN_FreeMediaDescription pfnFreeMediaDescription = NULL;      // 301

    // quonda.dll beside the module, for walking descriptions; the walk entries
    // stay NULL when it cannot be loaded.
    PFN_QuondaGetProgramCount pfnGetProgramCount = NULL;  // 107
    PFN_QuondaGetProgram pfnGetProgram = NULL;            // 108
    PFN_QuondaGetStreamCount pfnGetStreamCount = NULL;    // 109
    PFN_QuondaGetStream pfnGetStream = NULL;              // 110

  private:
    HMODULE m_hModule = NULL;
    HMODULE m_hQuonda = NULL;
};

// The folder of the file at pszPath, separator included; empty without one.
std::basic_string<WCHAR> FolderOf(const std::basic_string<WCHAR>& strPath);

// The module beside the host executable.
std::basic_string<WCHAR> DefaultModulePath();

// Initialises COM on the calling thread for the lifetime of the object.
class CComScope {
  public:
    CComScope();
    ~CComScope();
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;
    bool IsReady() const { return SUCCEEDED(m_hr); }

  private:
    HRESULT m_hr;
};

// What every command that opens a file starts with: the module loaded and
// COM initialised on the calling thread, for the lifetime of the object.
class CHostSession {
  public:
    // kExitOk, or the exit code of the failure, which it has reported.
    int Start(LPCWSTR pszModule);
    // The module's entries (valid after a successful Start).
    const CPomrelModule& Module() const { return m_module; }
    // A decoder for the file, or NULL after saying on stderr that it cannot be
    // opened (the command then ends with kExitNoFile).
    VideoDecoder* OpenVideo(LPCWSTR pszFile) const;
    AudioDecoder* OpenAudio(LPCWSTR pszFile) const;

  private:
    CPomrelModule m_module;
    CComScope m_com;
};

// The decoder a command opens on its file, VideoDecoder or AudioDecoder: the
// session started and the decoder created by Open, destroyed by Close or with
// the object, so that no way out of a command leaves it behind.
template <class TDecoder>
class CHostDecoder {
    static constexpr bool kVideo = std::is_same<TDecoder, VideoDecoder>::value;
    static_assert(kVideo || std::is_same<TDecoder, AudioDecoder>::value, "a video or an audio decoder");

  public:
    CHostDecoder() = default;
    ~CHostDecoder() { Close(); }
    CHostDecoder(const CHostDecoder&) = delete;
    CHostDecoder& operator=(const CHostDecoder&) = delete;

    // kExitOk, or the exit code of the failure, which it has reported.
    int Open(LPCWSTR pszModule, LPCWSTR pszFile) {
        if (int nExit = m_session.Start(pszModule)) return nExit;
        if constexpr (kVideo)
            m_pDecoder = m_session.OpenVideo(pszFile);
        else
            m_pDecoder = m_session.OpenAudio(pszFile);
        return m_pDecoder != NULL ? kExitOk : kExitNoFile;
    }
    void Close() {
        if (m_pDecoder == NULL) return;
        if constexpr (kVideo)
            m_session.Module().pfnDestroyVideoFileDecoder(m_pDecoder);
        else
            m_session.Module().pfnDestroyAudioFileDecoder(m_pDecoder);
        m_pDecoder = NULL;
    }
    TDecoder* Get() const { return m_pDecoder; }

  private:
    CHostSession m_session;
    TDecoder* m_pDecoder = NULL;
};
