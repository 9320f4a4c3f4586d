// pomrel, the command-line host: parses the command line and runs a command.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"
#include "HostPlatform.h"
#include "InfoCommand.h"

#ifndef POMREL_VERSION
#define POMREL_VERSION "0"
#endif

namespace {

const char kUsage[] =
    "usage: pomrel info [--module PATH]              the module's identification record\n"
    "       pomrel probe FILE [--json]               the media description and both stream info blocks\n"
    "       pomrel video FILE -o OUT.y4m [--start SECONDS | --frame N] [--frames N] [--field-mode M]\n"
    "                                                pictures as a YUV4MPEG2 file\n"
    "       pomrel audio FILE -o OUT.wav [--start SECONDS] [--seconds S]\n"
    "                                                sound as a PCM WAV file\n"
    "       pomrel thumbs FILE -o SHEET.png [--grid CxR]\n"
    "                                                a contact sheet of pictures taken by seeking\n"
    "       pomrel COMMAND --help                    help on one command\n"
    "       pomrel --help | --version\n"
    "\n"
    "Every command takes --module PATH; it defaults to the module beside this program.\n"
    "Exit codes: 0 done, 1 the module or a file could not be opened or written, 2 bad usage.\n";

struct CommandHelp {
    const char* pszName;
    const char* pszText;
};

const CommandHelp kHelp[] = {
    {"info", "usage: pomrel info [--module PATH]\nPrints the plug-in's identification record.\n"},
    {"probe",
     "usage: pomrel probe FILE [--json] [--module PATH]\n"
     "Prints the media description of FILE (its programs and streams, durations, formats)\n"
     "and the stream info blocks of a video and an audio decoder opened on it.\n"},
    {"video",
     "usage: pomrel video FILE -o OUT.y4m [--start SECONDS | --frame N] [--frames N] [--field-mode M]\n"
     "                    [--module PATH]\n"
     "Writes FILE's pictures from the start (or from SECONDS, or from frame N) as YUV4MPEG2,\n"
     "N pictures or to the end. M is the decoder's field processing mode.\n"},
    {"audio",
     "usage: pomrel audio FILE -o OUT.wav [--start SECONDS] [--seconds S] [--module PATH]\n"
     "Writes FILE's sound from the start (or from SECONDS) as PCM WAV, S seconds or to the end.\n"},
    {"thumbs",
     "usage: pomrel thumbs FILE -o SHEET.png [--grid CxR] [--module PATH]\n"
     "Writes a contact sheet of C columns and R rows (default 4x4) of pictures taken at even\n"
     "steps through FILE.\n"},
};

std::string Arg(const WCHAR* pszArg) { return ToUtf8(pszArg); }

int Usage(const std::string& strProblem) {
    fprintf(stderr, "pomrel: %s (see pomrel --help)\n", strProblem.c_str());
    return kExitUsage;
}

bool ParseDouble(const std::string& str, double* pd) {
    char* pEnd = NULL;
    double d = strtod(str.c_str(), &pEnd);
    if (str.empty() || *pEnd != 0 || !(d >= 0.0) || d > 1e9) return false;
    *pd = d;
    return true;
}

bool ParseInt(const std::string& str, int32_t nMin, int32_t* pn) {
    char* pEnd = NULL;
    long n = strtol(str.c_str(), &pEnd, 10);
    if (str.empty() || *pEnd != 0 || n < nMin || n > 0x7FFFFFFF) return false;
    *pn = (int32_t)n;
    return true;
}

bool ParseGrid(const std::string& str, ThumbsOptions* pOptions) {
    size_t x = str.find('x');
    int32_t nColumns, nRows;
    if (x == std::string::npos || !ParseInt(str.substr(0, x), 1, &nColumns) ||
        !ParseInt(str.substr(x + 1), 1, &nRows) || nColumns > 32 || nRows > 32)
        return false;
    pOptions->nColumns = nColumns;
    pOptions->nRows = nRows;
    return true;
}

// The arguments of one file command: FILE, --module, -o and the options that
// the command's handler accepts.
struct FileArgs {
    const WCHAR* pszFile = NULL;
    const WCHAR* pszModule = NULL;
    const WCHAR* pszOut = NULL;
};

// Returns kExitOk when parsed; pfnOption handles the command's own options
// (it returns 1 consumed without value, 2 consumed with value, 0 unknown, -1 bad value).
template <class TOption>
int ParseFileArgs(int argc, WCHAR** argv, bool bWantsOut, FileArgs* pArgs, TOption option) {
    const std::string strCommand = Arg(argv[1]);
    for (int i = 2; i < argc; ++i) {
        std::string strArg = Arg(argv[i]);
        const WCHAR* pszValue = i + 1 < argc ? argv[i + 1] : NULL;
        if (strArg == "--module" || (bWantsOut && (strArg == "-o" || strArg == "--output"))) {
            if (pszValue == NULL) return Usage(strArg + " needs a value");
            (strArg == "--module" ? pArgs->pszModule : pArgs->pszOut) = pszValue;
            ++i;
            continue;
        }
        if (strArg.size() > 1 && strArg[0] == '-') {
            int nUsed = option(strArg, pszValue ? Arg(pszValue) : std::string(), pszValue != NULL);
            if (nUsed == 0) return Usage("unknown option " + strArg + " for " + strCommand);
            if (nUsed < 0) return Usage("bad value for " + strArg);
            i += nUsed - 1;
            continue;
        }
        if (pArgs->pszFile != NULL) return Usage("one FILE only for " + strCommand);
        pArgs->pszFile = argv[i];
    }
    if (pArgs->pszFile == NULL) return Usage(strCommand + " needs a FILE");
    if (bWantsOut && pArgs->pszOut == NULL) return Usage(strCommand + " needs -o OUT");
    return kExitOk;
}

int ParseInfo(int argc, WCHAR** argv) {
    const WCHAR* pszModule = NULL;
    for (int i = 2; i < argc; ++i) {
        if (Arg(argv[i]) == "--module" && i + 1 < argc && pszModule == NULL) {
            pszModule = argv[++i];
        } else {
            return Usage(Arg(argv[i]) == "--module" ? "--module takes one PATH" : "unknown argument to info");
        }
    }
    return RunInfoCommand(pszModule);
}

int ParseProbe(int argc, WCHAR** argv) {
    FileArgs args;
    bool bJson = false;
    int nResult =
        ParseFileArgs(argc, argv, false, &args, [&](const std::string& strArg, const std::string&, bool) {
            if (strArg != "--json") return 0;
            bJson = true;
            return 1;
        });
    return nResult != kExitOk ? nResult : RunProbeCommand(args.pszModule, args.pszFile, bJson);
}

int ParseVideo(int argc, WCHAR** argv) {
    FileArgs args;
    VideoOptions options;
    int nResult = ParseFileArgs(
        argc, argv, true, &args, [&](const std::string& strArg, const std::string& strValue, bool bHasValue) {
            if (strArg != "--start" && strArg != "--frame" && strArg != "--frames" &&
                strArg != "--field-mode")
                return 0;
            if (!bHasValue) return -1;
            bool bOk = strArg == "--start"    ? (options.bStart = ParseDouble(strValue, &options.dStart))
                       : strArg == "--frame"  ? (options.bFrame = ParseInt(strValue, 0, &options.nFrame))
                       : strArg == "--frames" ? ParseInt(strValue, 1, &options.nFrames)
                                              : ParseInt(strValue, 0, &options.nFieldMode);
            return bOk ? 2 : -1;
        });
    if (nResult != kExitOk) return nResult;
    if (options.bStart && options.bFrame) return Usage("--start and --frame exclude each other");
    return RunVideoCommand(args.pszModule, args.pszFile, args.pszOut, options);
}

int ParseAudio(int argc, WCHAR** argv) {
    FileArgs args;
    AudioOptions options;
    int nResult = ParseFileArgs(
        argc, argv, true, &args, [&](const std::string& strArg, const std::string& strValue, bool bHasValue) {
            if (strArg != "--start" && strArg != "--seconds") return 0;
            if (!bHasValue) return -1;
            bool bOk = strArg == "--start" ? (options.bStart = ParseDouble(strValue, &options.dStart))
                                           : ParseDouble(strValue, &options.dSeconds);
            return bOk ? 2 : -1;
        });
    return nResult != kExitOk ? nResult : RunAudioCommand(args.pszModule, args.pszFile, args.pszOut, options);
}

int ParseThumbs(int argc, WCHAR** argv) {
    FileArgs args;
    ThumbsOptions options;
    int nResult = ParseFileArgs(argc, argv, true, &args,
                                [&](const std::string& strArg, const std::string& strValue, bool bHasValue) {
                                    if (strArg != "--grid") return 0;
                                    return bHasValue && ParseGrid(strValue, &options) ? 2 : -1;
                                });
    return nResult != kExitOk ? nResult
                              : RunThumbsCommand(args.pszModule, args.pszFile, args.pszOut, options);
}

bool WantsHelp(int argc, WCHAR** argv) {
    for (int i = 2; i < argc; ++i)
        if (Arg(argv[i]) == "--help" || Arg(argv[i]) == "-h") return true;
    return false;
}

}  // namespace

int PomrelMain(int argc, WCHAR** argv) {
    if (argc < 2) {
        fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::string strCommand = Arg(argv[1]);
    if (strCommand == "--help" || strCommand == "-h" || strCommand == "help") {
        fputs(kUsage, stdout);
        return kExitOk;
    }
    if (strCommand == "--version") {
        printf("pomrel %s\n", POMREL_VERSION);
        return kExitOk;
    }
    for (const CommandHelp& help : kHelp) {
        if (strCommand == help.pszName && WantsHelp(argc, argv)) {
            fputs(help.pszText, stdout);
            return kExitOk;
        }
    }
    if (strCommand == "info") return ParseInfo(argc, argv);
    if (strCommand == "probe") return ParseProbe(argc, argv);
    if (strCommand == "video") return ParseVideo(argc, argv);
    if (strCommand == "audio") return ParseAudio(argc, argv);
    if (strCommand == "thumbs") return ParseThumbs(argc, argv);
    return Usage("unknown command " + strCommand);
}
