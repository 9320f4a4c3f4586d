#include "HostPlatform.h"

#include "Console.h"

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

const WCHAR kModuleFileName[] = u"pomrel.so";

bool IsHostPathSeparator(WCHAR ch) { return ch == u'/'; }

FILE* OpenOutputFile(LPCWSTR pszPath) { return fopen(ToUtf8(pszPath).c_str(), "wb"); }

bool IsErrorStreamTerminal() { return isatty(fileno(stderr)) != 0; }

// The arguments arrive as UTF-8; the host works in UTF-16 as on Windows.
int main(int argc, char** argv) {
    std::vector<std::u16string> vArgs((size_t)argc);
    std::vector<WCHAR*> vArgv;
    for (int i = 0; i < argc; ++i) {
        int cch = MultiByteToWideChar(CP_UTF8, 0, argv[i], -1, NULL, 0);
        vArgs[(size_t)i].resize(cch > 0 ? (size_t)cch : 1);
        if (cch > 0) MultiByteToWideChar(CP_UTF8, 0, argv[i], -1, &vArgs[(size_t)i][0], cch);
        vArgv.push_back(&vArgs[(size_t)i][0]);
    }
    vArgv.push_back(NULL);
    return PomrelMain(argc, vArgv.data());
}
