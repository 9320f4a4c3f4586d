// diag_driver: writes messages through the log and trace channels as its
// arguments say, so that each test gets a process of its own (the channels'
// once-only state lives as long as the process). Commands, run in order:
//   log TEXT        LogPrint("%s", TEXT)          trace TEXT    TracePrint("%s\r\n", TEXT)
//   logn N          a log message of N units      tracen N      a trace message of N units
//   logempty        two log messages that format to nothing
//   filters         the filter-list heading (percent signs)
//   jif             the graph helpers' JIF line
//   copy SRC DST    copies a file (to place a library while the process runs)
//   threads T N     T threads, each writing N log and N trace messages
//   modulelog LIB TEXT  loads the library LIB (DiagModule.cpp) by path and
//                   has it log TEXT
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Trace.h"
#include "WideText.h"
#include "dyLog.h"

namespace {

std::u16string Wide(const char* pszUtf8) {
    int cch = MultiByteToWideChar(CP_UTF8, 0, pszUtf8, -1, NULL, 0);
    std::u16string str(cch > 0 ? (size_t)cch : 1, u'\0');
    if (cch > 0) MultiByteToWideChar(CP_UTF8, 0, pszUtf8, -1, &str[0], cch);
    str.resize(str.size() - 1);
    return str;
}

// N units of A..Z repeated, so that a cut shows where it happened.
std::u16string Pattern(int nUnits) {
    std::u16string str;
    for (int i = 0; i < nUnits; ++i) str += (char16_t)(u'A' + i % 26);
    return str;
}

bool CopyFile(const char* pszFrom, const char* pszTo) {
    std::ifstream in(pszFrom, std::ios::binary);
    std::ofstream out(pszTo, std::ios::binary);
    out << in.rdbuf();
    return in && out;
}

void ThreadWork(int nThread, int nMessages) {
    for (int i = 0; i < nMessages; ++i) {
        LogPrint(WTEXT("log thread %d message %d"), nThread, i);
        TracePrint(WTEXT("trace thread %d message %d\r\n"), nThread, i);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string strCmd = argv[i];
        bool bHasArg = i + 1 < argc;
        if (strCmd == "log" && bHasArg) {
            LogPrint(WTEXT("%s"), Wide(argv[++i]).c_str());
        } else if (strCmd == "logn" && bHasArg) {
            LogPrint(WTEXT("%s"), Pattern(atoi(argv[++i])).c_str());
        } else if (strCmd == "logempty") {
            LogPrint(WTEXT(""));
            LogPrint(WTEXT("%s"), WTEXT(""));
        } else if (strCmd == "filters") {
            LogPrint(WTEXT("%%%%%%%% [Filters] -----------------------------------------------------"));
        } else if (strCmd == "trace" && bHasArg) {
            TracePrint(WTEXT("%s\r\n"), Wide(argv[++i]).c_str());
        } else if (strCmd == "tracen" && bHasArg) {
            TracePrint(WTEXT("%s"), Pattern(atoi(argv[++i])).c_str());
        } else if (strCmd == "jif") {
            TracePrint(WTEXT("JIF Line %d in [%s]\r\n     %s\r\n"), 18, WTEXT(".\\DSGraph"),
                       WTEXT("pGraphBuilder->EnumFilters(&pEnum)"));
        } else if (strCmd == "modulelog" && i + 2 < argc) {
            HMODULE hModule = LoadLibraryW(Wide(argv[i + 1]).c_str());
            typedef void (*PFN_ModuleLog)(const char16_t*);
            auto pfnLog = hModule ? reinterpret_cast<PFN_ModuleLog>(reinterpret_cast<void (*)()>(
                                        GetProcAddress(hModule, "DiagModuleLog")))
                                  : NULL;
            if (pfnLog == NULL) return 4;
            pfnLog(Wide(argv[i + 2]).c_str());
            i += 2;
        } else if (strCmd == "copy" && i + 2 < argc) {
            if (!CopyFile(argv[i + 1], argv[i + 2])) return 3;
            i += 2;
        } else if (strCmd == "threads" && i + 2 < argc) {
            int nThreads = atoi(argv[i + 1]), nMessages = atoi(argv[i + 2]);
            i += 2;
            std::vector<std::thread> vThreads;
            for (int t = 0; t < nThreads; ++t) vThreads.emplace_back(ThreadWork, t, nMessages);
            for (auto& thread : vThreads) thread.join();
        } else {
            fprintf(stderr, "diag_driver: bad command %s\n", strCmd.c_str());
            return 2;
        }
    }
    return 0;
}
