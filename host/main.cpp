// pomrel, the command-line host: parses the command line and runs a command.
#include <stdio.h>

#include "Console.h"
#include "ExitCodes.h"
#include "HostPlatform.h"
#include "InfoCommand.h"

#ifndef POMREL_VERSION
#define POMREL_VERSION "0"
#endif

namespace {

const char kUsage[] =
    "usage: pomrel info [--module PATH]   print the module's identification record\n"
    "       pomrel --help                 this text\n"
    "       pomrel --version              the host's version\n"
    "\n"
    "PATH defaults to the module beside this program.\n";

bool IsArg(const WCHAR* pszArg, const char* pszWanted) { return ToUtf8(pszArg) == pszWanted; }

int Usage(const char* pszProblem) {
    fprintf(stderr, "pomrel: %s\n%s", pszProblem, kUsage);
    return kExitUsage;
}

int ParseInfo(int argc, WCHAR** argv) {
    const WCHAR* pszModule = NULL;
    for (int i = 2; i < argc; ++i) {
        if (IsArg(argv[i], "--module") && i + 1 < argc && pszModule == NULL) {
            pszModule = argv[++i];
        } else {
            return Usage(IsArg(argv[i], "--module") ? "--module takes one PATH" : "unknown argument to info");
        }
    }
    return RunInfoCommand(pszModule);
}

}  // namespace

int PomrelMain(int argc, WCHAR** argv) {
    if (argc < 2) return Usage("no command");
    if (IsArg(argv[1], "--help") || IsArg(argv[1], "-h")) {
        fputs(kUsage, stdout);
        return kExitOk;
    }
    if (IsArg(argv[1], "--version")) {
        printf("pomrel %s\n", POMREL_VERSION);
        return kExitOk;
    }
    if (IsArg(argv[1], "info")) return ParseInfo(argc, argv);
    return Usage("unknown command");
}
