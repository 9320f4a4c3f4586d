// pomrel, the command-line host: parses the command line and runs a command.
#include <stdio.h>
#include <stdlib.h>

#include <initializer_list>
#include <string>

#include "Channels.h"
#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"
#include "HostPlatform.h"
#include "InfoCommand.h"
#include "OutputFile.h"
#include "pomrel.h"

#ifndef POMREL_VERSION
// Used only when the build does not define the version itself.
#define POMREL_VERSION "0"
#endif

namespace {

const char kUsage[] =
    "usage: pomrel info                        the module's identification record\n"
    "       pomrel probe FILE [--json]         the media description and both stream info blocks\n"
    "       pomrel video FILE -o OUT.y4m [--start SECONDS | --frame N] [--frames N] [--field-mode M]\n"
    "                                          pictures as YUV4MPEG2\n"
    "       pomrel framemd5 FILE [-o OUT] [--start SECONDS | --frame N] [--frames N] [--field-mode M]\n"
    "                                          an MD5 per picture, as ffmpeg -f framemd5 prints them\n"
    "       pomrel audio FILE -o OUT.wav [--start SECONDS] [--seconds S]\n"
    "                                          sound as PCM WAV\n"
    "       pomrel thumbs FILE -o SHEET.png [--grid CxR] [--width W]\n"
    "                                          a contact sheet of pictures taken by seeking\n"
    "       pomrel COMMAND --help              help on one command\n"
    "       pomrel --help | --version\n"
    "\n"
    "OUT - is standard output, for a pipe: pomrel video FILE -o - | ffmpeg -i - ...\n"
    "After --, an argument is the FILE, even one that starts with -: pomrel probe -- -take2.mp4\n"
    "Every command also takes:\n"
    "  --module PATH   the module to load (default: the one beside this program)\n"
    "  --log FILE      the module's log channel into FILE (appended)\n"
    "  --trace FILE    the module's trace channel into FILE (appended)\n"
    "  -v              both channels to standard error\n"
    "Without these the channels go where IVOLOG_FILE and ZEMBLO_FILE say, or nowhere.\n"
    "Exit codes: 0 done, 1 the module or a file could not be opened, read or written, 2 bad usage.\n";

// Shared by the help of video and framemd5, which also share ParsePictures. The ranges named here
// repeat the limits checked there, so change both together.
const char kPictureOptions[] =
    "  --start SECONDS  begin at the picture shown at SECONDS (a decimal number, 0 or more)\n"
    "  --frame N        begin at frame N (counted from 0); excludes --start\n"
    "  --frames N       N pictures at most (1 or more; default: to the end)\n"
    "  --field-mode M   the decoder's field processing, M one of\n"
    "                     0  none: both fields as decoded\n"
    "                     1  keep the even rows, each odd row a copy of the row above\n"
    "                     2  keep the odd rows, each even row a copy of the row below\n"
    "                     3  keep the even rows, each odd row the average of its neighbours\n"
    "                     4  keep the odd rows, each even row the average of its neighbours\n"
    "                   (default: the decoder's own, 0)\n";

// The text is a std::string because two of the entries are joined from their own part and
// kPictureOptions when the table is built.
struct CommandHelp {
    const char* pszName;
    std::string strText;
};

// PomrelMain looks the command up here only for --help; running it is decided by a separate chain
// of comparisons. A new command needs an entry in both, and its name must match.
const CommandHelp kHelp[] = {
    {"info", "usage: pomrel info [--module PATH]\nPrints the plug-in's identification record.\n"},
    {"probe",
     "usage: pomrel probe FILE [--json]\n"
     "Prints the media description of FILE (its programs and streams, durations in seconds,\n"
     "formats) and the stream info blocks of a video and an audio decoder opened on it.\n"
     "  --json  as one JSON object\n"},
    {"video",
     std::string("usage: pomrel video FILE -o OUT.y4m [--start SECONDS | --frame N] [--frames N]\n"
                 "                    [--field-mode M]\n"
                 "Writes FILE's pictures as YUV4MPEG2 (4:2:0, 8 bits), to standard output with -o -.\n"
                 "The header has the exact frame rate, and Ip with field modes 1 to 4 (I? otherwise).\n") +
         kPictureOptions},
    {"framemd5",
     std::string("usage: pomrel framemd5 FILE [-o OUT] [--start SECONDS | --frame N] [--frames N]\n"
                 "                       [--field-mode M]\n"
                 "Prints one line per picture as ffmpeg -f framemd5 -pix_fmt yuv420p does: stream index,\n"
                 "dts, pts, duration (in the time base of one frame, #tb), size in bytes and the MD5 of\n"
                 "the Y, U and V planes. To standard output, or to OUT. Compare with\n"
                 "  ffmpeg -i FILE -an -f framemd5 -pix_fmt yuv420p -\n"
                 "The hash and size columns are the decoded pictures themselves; dts and pts are the\n"
                 "decoder's time stamps, which match ffmpeg's where both start the stream at 0.\n") +
         kPictureOptions},
    {"audio",
     "usage: pomrel audio FILE -o OUT.wav [--start SECONDS] [--seconds S]\n"
     "Writes FILE's sound as PCM WAV, to standard output with -o - (its sizes then say \"to the\n"
     "end of the stream\", 0xFFFFFFFF, as ffmpeg's WAV on a pipe).\n"
     "  --start SECONDS  begin at SECONDS (a decimal number, 0 or more)\n"
     "  --seconds S      S seconds of sound at most (a decimal number; default: to the end)\n"},
    {"thumbs",
     "usage: pomrel thumbs FILE -o SHEET.png [--grid CxR] [--width W]\n"
     "Writes a PNG contact sheet of pictures taken at even steps through FILE, each labelled\n"
     "with its time (HH:MM:SS.cc), to standard output with -o -.\n"
     "  --grid CxR  C columns and R rows of pictures, 1 to 32 each (default 4x4)\n"
     "  --width W   pixels across one picture, 16 to 4096 (default 160); the height keeps\n"
     "              the picture's shape\n"},
};

std::string Arg(const WCHAR* pszArg) { return ToUtf8(pszArg); }

// Returns the exit code as well as printing, so that a parser can report and leave in one return
// statement.
int Usage(const std::string& strProblem) {
    fprintf(stderr, "pomrel: %s (see pomrel --help)\n", strProblem.c_str());
    return kExitUsage;
}

// Accepts a number from 0 to 1e9 that fills the whole argument: "12.5" passes, "12.5s" and an
// empty string do not. On failure *pd keeps its old value.
bool ParseDouble(const std::string& str, double* pd) {
    char* pEnd = NULL;
    double d = strtod(str.c_str(), &pEnd);
    // Written as !(d >= 0.0) so that NaN, for which each ordered comparison is false, is refused
    // along with negative numbers. The upper bound refuses infinity and keeps a time in 100 ns
    // units within 64 bits.
    if (str.empty() || *pEnd != 0 || !(d >= 0.0) || d > 1e9) return false;
    *pd = d;
    return true;
}

// Both bounds are included, and the number must fill the whole argument. The base is fixed at 10,
// so "010" is ten and "0x10" is refused. On failure *pn is left alone.
bool ParseInt(const std::string& str, int32_t nMin, int32_t nMax, int32_t* pn) {
    char* pEnd = NULL;
    long n = strtol(str.c_str(), &pEnd, 10);
    if (str.empty() || *pEnd != 0 || n < nMin || n > nMax) return false;
    *pn = (int32_t)n;
    return true;
}

// Both numbers are parsed before either is stored, so "4x0" changes nothing. The minimum of 1
// matters to RunThumbsCommand, which divides by the columns and by the number of tiles.
bool ParseGrid(const std::string& str, ThumbsOptions* pOptions) {
    size_t x = str.find('x');
    int32_t nColumns, nRows;
    if (x == std::string::npos || !ParseInt(str.substr(0, x), 1, 32, &nColumns) ||
        !ParseInt(str.substr(x + 1), 1, 32, &nRows))
        return false;
    pOptions->nColumns = nColumns;
    pOptions->nRows = nRows;
    return true;
}

enum class FileNeed { kNone, kFile };
// With kNone, -o is not recognised and ends up as an unknown option; with kOptional the command
// has to cope with a NULL pszOut.
enum class OutNeed { kNone, kOptional, kRequired };

// The arguments that every command shares: FILE, -o, and the module and
// channel options.
struct CommonArgs {
    // This and the other pointers refer to the strings in argv, not to copies, and stay NULL when
    // the argument was not given.
    const WCHAR* pszFile = NULL;
    const WCHAR* pszModule = NULL;
    const WCHAR* pszOut = NULL;
    ChannelOptions channels;
};

// Returns kExitOk when parsed; option handles the command's own options (it
// returns 1 consumed without value, 2 consumed with value, 0 unknown, -1 bad value).
template <class TOption>
int ParseArgs(int argc, WCHAR** argv, FileNeed file, OutNeed out, CommonArgs* pArgs, TOption option) {
    // argv[1] is the command's name, so the caller must have made sure that argc is at least 2;
    // the arguments proper begin at 2.
    const std::string strCommand = Arg(argv[1]);
    bool bOptionsEnded = false;  // after "--": a FILE whose name starts with '-'
    for (int i = 2; i < argc; ++i) {
        std::string strArg = Arg(argv[i]);
        // Only the first "--" is a marker. A second one is taken as the FILE.
        if (strArg == "--" && !bOptionsEnded) {
            bOptionsEnded = true;
            continue;
        }
        // Only a look ahead: the value counts as used when i is moved past it further down.
        const WCHAR* pszValue = i + 1 < argc ? argv[i + 1] : NULL;
        // Options that just store their value share one path: this picks the field to fill, or
        // NULL when the argument is something else. After "--" it is NULL for each argument, so
        // none is read as an option.
        const WCHAR** ppszTarget = bOptionsEnded          ? NULL
                                   : strArg == "--module" ? &pArgs->pszModule
                                   : strArg == "--log"    ? &pArgs->channels.pszLogFile
                                   : strArg == "--trace"  ? &pArgs->channels.pszTraceFile
                                   : out != OutNeed::kNone && (strArg == "-o" || strArg == "--output")
                                       ? &pArgs->pszOut
                                       : NULL;
        if (ppszTarget != NULL) {
            // A second --module is an error, whereas repeating -o, --log or --trace replaces the
            // earlier value.
            if (ppszTarget == &pArgs->pszModule && (pszValue == NULL || pArgs->pszModule != NULL))
                return Usage("--module takes one PATH");
            // The value is taken as it stands, even when it begins with a dash; that is what lets
            // "-o -" name standard output.
            if (pszValue == NULL) return Usage(strArg + " needs a value");
            *ppszTarget = pszValue;
            ++i;
            continue;
        }
        if (!bOptionsEnded && (strArg == "-v" || strArg == "--verbose")) {
            pArgs->channels.bVerbose = true;
            continue;
        }
        // The size test lets a lone "-" through to be treated as a FILE argument.
        if (!bOptionsEnded && strArg.size() > 1 && strArg[0] == '-') {
            // A missing value reaches the callback as an empty string, so the last argument tells
            // it apart from a value that is really empty.
            int nUsed = option(strArg, pszValue ? Arg(pszValue) : std::string(), pszValue != NULL);
            if (nUsed == 0) return Usage("unknown option " + strArg + " for " + strCommand);
            if (nUsed < 0) return Usage("bad value for " + strArg);
            // The loop itself steps over the option, so only the rest is added here: 0 for an
            // option without a value, 1 for one with a value.
            i += nUsed - 1;
            continue;
        }
        if (file == FileNeed::kNone) return Usage("unknown argument to " + strCommand);
        if (pArgs->pszFile != NULL) return Usage("one FILE only for " + strCommand);
        pArgs->pszFile = argv[i];
    }
    if (file == FileNeed::kFile && pArgs->pszFile == NULL) return Usage(strCommand + " needs a FILE");
    if (out == OutNeed::kRequired && pArgs->pszOut == NULL) return Usage(strCommand + " needs -o OUT");
    // The module refuses a longer path as if the file were missing; say why.
    if (pArgs->pszFile != NULL) {
        size_t cch = 0;
        while (pArgs->pszFile[cch] != 0) ++cch;
        // The limit counts WCHAR units including the ending zero, so the longest path that passes
        // has POMREL_PATH_UNITS - 1 of them.
        if (cch >= POMREL_PATH_UNITS) {
            fprintf(
                stderr,
                "pomrel: cannot open %s: the module takes paths of %d characters at most (a path from the "
                "current folder may be shorter)\n",
                Arg(pArgs->pszFile).c_str(), POMREL_PATH_UNITS - 1);
            // Reported as a file that cannot be opened, not as bad usage.
            return kExitNoFile;
        }
    }
    // Writing would truncate the file being read (or, for a channel, append to it).
    for (const WCHAR* pszWritten :
         {pArgs->pszOut, pArgs->channels.pszLogFile, pArgs->channels.pszTraceFile}) {
        // A name of "-" is left out of the comparison because for the output it means standard
        // output, not a file.
        if (pArgs->pszFile != NULL && pszWritten != NULL && Arg(pszWritten) != "-" &&
            IsSameFile(pszWritten, pArgs->pszFile))
            return Usage("will not write " + Arg(pszWritten) + ": it is the input FILE");
    }
    // Before any command loads the module: the companions read their variables as they write.
    return RouteChannels(pArgs->channels) ? kExitOk : kExitNoFile;
}

// For a command without options of its own: answering 0 makes ParseArgs report the argument as
// unknown.
int NoOwnOptions(const std::string&, const std::string&, bool) { return 0; }

int ParseInfo(int argc, WCHAR** argv) {
    CommonArgs args;
    int nResult = ParseArgs(argc, argv, FileNeed::kNone, OutNeed::kNone, &args, NoOwnOptions);
    return nResult != kExitOk ? nResult : RunInfoCommand(args.pszModule);
}

int ParseProbe(int argc, WCHAR** argv) {
    CommonArgs args;
    bool bJson = false;
    // The callback sets bJson through a reference while ParseArgs runs, so the flag is final
    // before the command starts.
    int nResult = ParseArgs(argc, argv, FileNeed::kFile, OutNeed::kNone, &args,
                            [&](const std::string& strArg, const std::string&, bool) {
                                if (strArg != "--json") return 0;
                                bJson = true;
                                return 1;
                            });
    return nResult != kExitOk ? nResult : RunProbeCommand(args.pszModule, args.pszFile, bJson);
}

// video and framemd5: the same picture options, their own output.
int ParsePictures(int argc, WCHAR** argv, OutNeed out,
                  int (*pfnRun)(LPCWSTR, LPCWSTR, LPCWSTR, const VideoOptions&)) {
    // Both commands end up with the same VideoOptions; they differ in pfnRun and in whether
    // ParseArgs insists on -o.
    CommonArgs args;
    VideoOptions options;
    int nResult = ParseArgs(
        argc, argv, FileNeed::kFile, out, &args,
        [&](const std::string& strArg, const std::string& strValue, bool bHasValue) {
            // Names are tested before the value, so a misspelt option is reported as unknown and
            // not as lacking a value.
            if (strArg != "--start" && strArg != "--frame" && strArg != "--frames" &&
                strArg != "--field-mode")
                return 0;
            if (!bHasValue) return -1;
            // The assignments inside are intended: bStart and bFrame become true only when their
            // number was accepted and stored. "--start 5" sets dStart to 5 and bStart to true, and
            // the callback answers 2; "--frames 0" is below the minimum and answers -1.
            bool bOk = strArg == "--start" ? (options.bStart = ParseDouble(strValue, &options.dStart))
                       : strArg == "--frame"
                           ? (options.bFrame = ParseInt(strValue, 0, 0x7FFFFFFF, &options.nFrame))
                       : strArg == "--frames" ? ParseInt(strValue, 1, 0x7FFFFFFF, &options.nFrames)
                                              : ParseInt(strValue, 0, 4, &options.nFieldMode);
            return bOk ? 2 : -1;
        });
    if (nResult != kExitOk) return nResult;
    // Tested after the whole command line has been read, since the two options may come in either
    // order.
    if (options.bStart && options.bFrame) return Usage("--start and --frame exclude each other");
    // Stands in for a missing -o, which gets this far only for a command whose output is optional,
    // so framemd5 prints to standard output by default.
    static const WCHAR kStandardOutput[] = {'-', 0};
    return pfnRun(args.pszModule, args.pszFile, args.pszOut ? args.pszOut : kStandardOutput, options);
}

int ParseAudio(int argc, WCHAR** argv) {
    CommonArgs args;
    AudioOptions options;
    int nResult = ParseArgs(argc, argv, FileNeed::kFile, OutNeed::kRequired, &args,
                            [&](const std::string& strArg, const std::string& strValue, bool bHasValue) {
                                if (strArg != "--start" && strArg != "--seconds") return 0;
                                if (!bHasValue) return -1;
                                // Both options take a decimal number of seconds, but only --start
                                // has a flag beside its value, set to the result of the parse.
                                bool bOk = strArg == "--start"
                                               ? (options.bStart = ParseDouble(strValue, &options.dStart))
                                               : ParseDouble(strValue, &options.dSeconds);
                                return bOk ? 2 : -1;
                            });
    return nResult != kExitOk ? nResult : RunAudioCommand(args.pszModule, args.pszFile, args.pszOut, options);
}

int ParseThumbs(int argc, WCHAR** argv) {
    CommonArgs args;
    ThumbsOptions options;
    int nResult = ParseArgs(argc, argv, FileNeed::kFile, OutNeed::kRequired, &args,
                            [&](const std::string& strArg, const std::string& strValue, bool bHasValue) {
                                if (strArg != "--grid" && strArg != "--width") return 0;
                                if (!bHasValue) return -1;
                                // These limits hold for each option alone. A grid and a width that
                                // are each allowed can still make too large a sheet, which
                                // RunThumbsCommand refuses once it knows the picture's shape.
                                bool bOk = strArg == "--grid"
                                               ? ParseGrid(strValue, &options)
                                               : ParseInt(strValue, 16, 4096, &options.nThumbWidth);
                                return bOk ? 2 : -1;
                            });
    return nResult != kExitOk ? nResult
                              : RunThumbsCommand(args.pszModule, args.pszFile, args.pszOut, options);
}

// Looks at each argument after the command up to "--", even one that stands as another option's
// value, so "-o --help" asks for help too. After "--" the same word can be a FILE name.
bool WantsHelp(int argc, WCHAR** argv) {
    for (int i = 2; i < argc && Arg(argv[i]) != "--"; ++i)
        if (Arg(argv[i]) == "--help" || Arg(argv[i]) == "-h") return true;
    return false;
}

}  // namespace

// Returns the process's exit code. Requests for help and the version are answered first, without
// parsing other arguments or loading the module.
int PomrelMain(int argc, WCHAR** argv) {
    if (argc < 2) {
        // Without a command the usage text is an error message, so it goes to stderr with the bad
        // usage code; when asked for, the same text goes to standard output and counts as success.
        fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::string strCommand = Arg(argv[1]);
    if (strCommand == "--help" || strCommand == "-h" || strCommand == "help") {
        fputs(kUsage, stdout);
        // Output is buffered, so a full disk or a closed pipe may show only at the flush; it then
        // decides the exit code.
        return FlushStandardOutput() ? kExitOk : kExitNoFile;
    }
    if (strCommand == "--version") {
        printf("pomrel %s\n", POMREL_VERSION);
        return FlushStandardOutput() ? kExitOk : kExitNoFile;
    }
    // Comes before the parsers, so "pomrel video --help" works although FILE and -o are missing.
    // An unknown command matches no entry and goes on to the error at the end.
    for (const CommandHelp& help : kHelp) {
        if (strCommand == help.pszName && WantsHelp(argc, argv)) {
            fputs(help.strText.c_str(), stdout);
            return FlushStandardOutput() ? kExitOk : kExitNoFile;
        }
    }
    if (strCommand == "info") return ParseInfo(argc, argv);
    if (strCommand == "probe") return ParseProbe(argc, argv);
    // video must be given -o, even for standard output, while framemd5 below may leave it out.
    if (strCommand == "video") return ParsePictures(argc, argv, OutNeed::kRequired, RunVideoCommand);
    if (strCommand == "framemd5") return ParsePictures(argc, argv, OutNeed::kOptional, RunFrameMd5Command);
    if (strCommand == "audio") return ParseAudio(argc, argv);
    if (strCommand == "thumbs") return ParseThumbs(argc, argv);
    return Usage("unknown command " + strCommand);
}
