#include "ModuleHarness.h"

#include <windows.h>
#include <objbase.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "MediaExtensions.h"
#include "pomrel_layer.h"

namespace pomrel_fuzz {

namespace {

std::u16string WideOf(const std::string& str) {
    int cch = MultiByteToWideChar(CP_UTF8, 0, str.c_str(), -1, NULL, 0);
    std::u16string wstr((size_t)cch, u'\0');
    MultiByteToWideChar(CP_UTF8, 0, str.c_str(), -1, &wstr[0], cch);
    wstr.resize(wstr.size() - 1);
    return wstr;
}

// The folder of this program: the module and its libraries lie beside it.
std::string ProgramFolder() {
    char szPath[4096];
    ssize_t cch = readlink("/proc/self/exe", szPath, sizeof(szPath) - 1);
    if (cch <= 0) return ".";
    std::string path(szPath, (size_t)cch);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

template <class TFunction>
TFunction OrdinalEntry(HMODULE hModule, int nOrdinal) {
    return reinterpret_cast<TFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(hModule, MAKEINTRESOURCEA(nOrdinal))));
}

ModuleEntries LoadModule() {
    // The channels would write a few lines per input to standard error.
    setenv("ZEMBLO_FILE", "/dev/null", 0);
    setenv("IVOLOG_FILE", "/dev/null", 0);
    if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) abort();
    // The module loads and frees its companions as it needs them; held here
    // they stay mapped, as the engine requires of code whose coverage it counts.
    for (const char* pszCompanion : {"ivolog.dll", "Zemblo2.0.Dll", "quonda.dll"})
        LoadLibraryW(WideOf(ProgramFolder() + "/" + pszCompanion).c_str());
    HMODULE hModule = LoadLibraryW(WideOf(ProgramFolder() + "/pomrel.so").c_str());
    if (!hModule) {
        fprintf(stderr, "fuzz: pomrel.so not found beside the program\n");
        abort();
    }
    ModuleEntries e;
    e.pfnCreateVideo = OrdinalEntry<PFN_CreateVideo>(hModule, POMREL_ORD_CREATE_VIDEO_DECODER);
    e.pfnDestroyVideo = OrdinalEntry<PFN_Destroy>(hModule, POMREL_ORD_DESTROY_VIDEO_DECODER);
    e.pfnCreateAudio = OrdinalEntry<PFN_CreateAudio>(hModule, POMREL_ORD_CREATE_AUDIO_DECODER);
    e.pfnDestroyAudio = OrdinalEntry<PFN_Destroy>(hModule, POMREL_ORD_DESTROY_AUDIO_DECODER);
    e.pfnGetDescription = OrdinalEntry<PFN_GetDescription>(hModule, POMREL_ORD_GET_MEDIA_DESCRIPTION);
    e.pfnFreeDescription = OrdinalEntry<PFN_FreeDescription>(hModule, POMREL_ORD_FREE_MEDIA_DESCRIPTION);
    if (!e.pfnCreateVideo || !e.pfnDestroyVideo || !e.pfnCreateAudio || !e.pfnDestroyAudio ||
        !e.pfnGetDescription || !e.pfnFreeDescription) {
        fprintf(stderr, "fuzz: pomrel.so lacks an entry\n");
        abort();
    }
    // One probe of a file that is no media loads the system filters' library,
    // so that the engine counts its code from the first input on.
    static const uint8_t kNoMedia[] = {0, 'n', 'o'};
    MediaFile file(kNoMedia, sizeof(kNoMedia));
    if (QuondaDescription* pDescription = e.pfnGetDescription(file.Path(), 0))
        e.pfnFreeDescription(pDescription);
    return e;
}

std::string ScratchFolder() {
    const char* pszTmp = getenv("TMPDIR");
    return pszTmp && *pszTmp ? pszTmp : "/tmp";
}

}  // namespace

const ModuleEntries& Module() {
    static const ModuleEntries entries = LoadModule();
    return entries;
}

MediaFile::MediaFile(const uint8_t* data, size_t size) {
    if (size == 0) return;
    static std::atomic<unsigned> s_nInput{0};
    const char* pszExtension = MediaExtensionOf(data[0]);
    m_pBody = data + 1;
    m_cbBody = size - 1;
    m_path = ScratchFolder() + "/pomrel-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(s_nInput++) +
             "." + pszExtension;
    m_widePath = WideOf(m_path);
    FILE* f = fopen(m_path.c_str(), "wb");
    if (!f) return;
    m_bWritten = fwrite(m_pBody, 1, m_cbBody, f) == m_cbBody;
    m_bWritten = fclose(f) == 0 && m_bWritten;
}

MediaFile::~MediaFile() {
    if (!m_path.empty()) unlink(m_path.c_str());
}

CallPlan::CallPlan(const uint8_t* data, size_t size) : m_state(1469598103934665603ull) {
    // FNV-1a over the input.
    for (size_t i = 0; i < size; ++i) m_state = (m_state ^ data[i]) * 1099511628211ull;
}

uint32_t CallPlan::Next() {
    // splitmix64
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (uint32_t)((z ^ (z >> 31)) >> 32);
}

int32_t CallPlan::Between(int32_t nLow, int32_t nHigh) {
    uint64_t span = (uint64_t)((int64_t)nHigh - nLow) + 1;
    return (int32_t)(nLow + (int64_t)(Next() % span));
}

LiveObjectCheck::LiveObjectCheck() : m_nAtStart(PomrelLiveComObjects()) {}

LiveObjectCheck::~LiveObjectCheck() {
    long nNow = PomrelLiveComObjects();
    if (nNow != m_nAtStart) {
        fprintf(stderr, "fuzz: %ld COM objects left alive after the input\n", nNow - m_nAtStart);
        abort();
    }
}

}  // namespace pomrel_fuzz

// libFuzzer calls this once before the first input.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    pomrel_fuzz::Module();
    return 0;
}
