// The host's exit codes.
#pragma once

enum HostExitCode {
    kExitOk = 0,
    kExitNoFile = 1,    // the input could not be opened or the output not written
    kExitNoModule = 1,  // the module could not be loaded, or lacks an entry the command needs
    kExitUsage = 2,     // bad command line
};
