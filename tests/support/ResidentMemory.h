// The process's resident set, for the checks and benchmarks of what decoders
// hold in memory and give back (Linux: /proc/self/statm).
#pragma once

#include <stdio.h>
#include <unistd.h>

// Resident set in MB; 0 when it cannot be read.
inline double ResidentMb() {
    FILE* pFile = fopen("/proc/self/statm", "r");
    if (pFile == NULL) return 0.0;
    unsigned long nSize = 0, nResident = 0;
    const int n = fscanf(pFile, "%lu %lu", &nSize, &nResident);
    fclose(pFile);
    return n == 2 ? static_cast<double>(nResident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0
                  : 0.0;
}
