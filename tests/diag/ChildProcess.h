// Runs a program in a child process with a given environment and working
// directory; its standard output and error go to files.
#pragma once

#include <string>
#include <vector>

struct ChildRun {
    std::string strProgram;
    std::vector<std::string> vArgs;  // without the program name
    std::vector<std::string> vEnv;   // NAME=value, the whole environment
    std::string strCwd;
    std::string strStdoutFile;
    std::string strStderrFile;
};

// The child's exit code, or -1 when it could not be started or did not exit normally.
int RunChildProcess(const ChildRun& run);
