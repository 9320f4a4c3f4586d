// The median and 95th percentile of a benchmark's latencies as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

inline void Percentiles(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}
