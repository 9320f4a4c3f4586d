/*
 * Prepares the argument and environment arrays and both output files, forks, then blocks in the
 * parent until the child ends.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

int RunChildProcess(const ChildRun& run) {
    // Everything the child needs is built before fork: after it, only calls
    // that are safe in a copy of a threaded process.
    std::vector<char*> vArgv, vEnvp;
    // The arrays only borrow the strings in run; execve needs a null pointer after the last entry.
    vArgv.push_back(const_cast<char*>(run.strProgram.c_str()));
    for (const auto& str : run.vArgs) vArgv.push_back(const_cast<char*>(str.c_str()));
    vArgv.push_back(nullptr);
    for (const auto& str : run.vEnv) vEnvp.push_back(const_cast<char*>(str.c_str()));
    vEnvp.push_back(nullptr);

    // Close-on-exec drops these descriptors at execve, while the dup2 copies on 1 and 2 stay open.
    int fdOut = open(run.strStdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int fdErr = open(run.strStderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fdOut < 0 || fdErr < 0) {
        if (fdOut >= 0) close(fdOut);
        if (fdErr >= 0) close(fdErr);
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // A relative strProgram resolves against strCwd, since chdir comes first. _exit skips the
        // parent's inherited exit handlers and stdio buffers.
        if (chdir(run.strCwd.c_str()) != 0 || dup2(fdOut, 1) < 0 || dup2(fdErr, 2) < 0) _exit(126);
        execve(vArgv[0], vArgv.data(), vEnvp.data());
        _exit(127);
    }
    close(fdOut);
    close(fdErr);
    if (pid < 0) return -1;
    int nStatus = 0;
    if (waitpid(pid, &nStatus, 0) != pid) return -1;
    // Exit code 3 returns 3; death by a signal returns -1.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}
