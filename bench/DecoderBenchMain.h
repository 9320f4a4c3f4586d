// The main of a video decoder benchmark around Google Benchmark: the
// decoder's messages go nowhere and COM is up on the main thread.
#pragma once

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <objbase.h>

// pfnArgument, where given, sees each argument that Google Benchmark left.
inline int RunDecoderBenchmarks(int argc, char** argv, void (*pfnArgument)(const char* pszArg) = nullptr) {
    // The channels read these per line.
    setenv("IVOLOG_FILE", "/dev/null", 1);
    setenv("ZEMBLO_FILE", "/dev/null", 1);
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    benchmark::Initialize(&argc, argv);
    if (pfnArgument != nullptr)
        for (int i = 1; i < argc; ++i) pfnArgument(argv[i]);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CoUninitialize();
    return 0;
}
