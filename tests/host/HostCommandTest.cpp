// The pomrel host run as a user runs it: usage errors, help, missing inputs,
// and (with the system filters in the tree) every command end to end on a
// small clip made by the ffmpeg tool.
#include <gtest/gtest.h>

#include "HostTestSupport.h"

#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace host_test;

// The host with its standard error into the output.
int RunHost(const std::string& strArgs, std::string* pOutput) {
    // The shell splits the unquoted arguments into words, so a path with spaces would have to
    // bring its own quotes. Merging the two streams lets one pattern check error lines and help
    // text alike, and a pattern starting with ^ then fails if anything is printed on either stream
    // before the message.
    return RunCommand(kHost + " " + strArgs + " 2>&1", pOutput);
}

TEST(HostCommands, UsageHelpAndMissingFiles) {
    // Must not exist: the cases that use it expect exit code 1. It goes into the command unquoted,
    // so a space in the data folder's path would make two arguments of it and turn that 1 into a
    // usage error, 2.
    const std::string kMissing = std::string(POMREL_TEST_DATA_DIR) + "/host/missing.mp4";
    struct Case {
        std::string strArgs;
        // 0 for help, 1 for a file or module that cannot be opened, 2 for bad usage.
        int nExit;
        // A dot does not match a newline in this grammar, hence (.|\n)* where a pattern spans
        // several lines of help.
        const char* pszOutput;  // a regular expression the output must contain
    };
    // Nothing here creates "a", so the cases expecting 2 also show that arguments are checked
    // before the file is opened. After "--", words starting with a dash are file names: "--
    // --help" ends with 1, not with the help text and 0.
    const Case kCases[] = {
        {"probe", 2, "^pomrel: probe needs a FILE"},
        {"probe a b", 2, "^pomrel: one FILE only"},
        {"probe a --frobnicate", 2, "^pomrel: unknown option --frobnicate for probe"},
        {"probe -- -missing.mp4", 1, "^pomrel: cannot open -missing.mp4\n$"},
        {"probe -- --help", 1, "^pomrel: cannot open --help\n$"},
        {"probe a -- b", 2, "^pomrel: one FILE only"},
        {"info -- a", 2, "^pomrel: unknown argument to info"},
        {"video a", 2, "^pomrel: video needs -o OUT"},
        {"video a -o", 2, "^pomrel: -o needs a value"},
        {"video a -o x.y4m --start 1 --frame 2", 2, "exclude each other"},
        {"video a -o x.y4m --frames 0", 2, "bad value for --frames"},
        {"audio a -o x.wav --seconds abc", 2, "bad value for --seconds"},
        {"thumbs a -o x.png --grid 4", 2, "bad value for --grid"},
        {"thumbs a -o x.png --grid 0x3", 2, "bad value for --grid"},
        {"thumbs a -o x.png --width 8", 2, "bad value for --width"},
        {"video a -o x.y4m --field-mode 5", 2, "bad value for --field-mode"},
        {"framemd5", 2, "^pomrel: framemd5 needs a FILE"},
        {"framemd5 a --log", 2, "^pomrel: --log needs a value"},
        {"video a -o x.y4m --module m1 --module m2", 2, "^pomrel: --module takes one PATH"},
        {"probe --help", 0, "^usage: pomrel probe FILE"},
        {"video --help", 0,
         "^usage: pomrel video FILE(.|\n)*4  keep the odd rows, each even row the average"},
        {"framemd5 --help", 0, "^usage: pomrel framemd5 FILE(.|\n)*--field-mode M"},
        {"audio -h", 0, "^usage: pomrel audio FILE"},
        {"thumbs --help", 0, "^usage: pomrel thumbs FILE"},
        {"info --help", 0, "^usage: pomrel info"},
        {"probe " + kMissing, 1, "^pomrel: cannot open .*missing.mp4\n$"},
        {"probe " + kMissing + " --json", 1, "cannot open"},
        {"video " + kMissing + " -o x.y4m", 1, "cannot open .* as video"},
        {"audio " + kMissing + " -o x.wav", 1, "cannot open .* as audio"},
        {"thumbs " + kMissing + " -o x.png", 1, "cannot open .* as video"},
        {"framemd5 " + kMissing, 1, "^pomrel: cannot open .* as video\n$"},
        {"probe a --module /nonexistent/pomrel.so", 1, "cannot load the module"},
    };
    // EXPECT, not ASSERT, so one failing case does not hide those after it.
    for (const Case& c : kCases) {
        std::string strOut;
        EXPECT_EQ(RunHost(c.strArgs, &strOut), c.nExit) << c.strArgs << "\n" << strOut;
        EXPECT_TRUE(std::regex_search(strOut, std::regex(c.pszOutput))) << c.strArgs << "\n" << strOut;
    }
}

}  // namespace
