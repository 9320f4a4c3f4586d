// How many cores a measurement kept busy: the process's CPU time (every
// thread: the graph's, the decoders' and libavcodec's own) over the wall time
// between Start and Stop. "One thread" of a decoder is seldom one core.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

class CoreMeter {
  public:
    CoreMeter() { Start(); }
    void Start() {
        m_dCpu0 = Now(CLOCK_PROCESS_CPUTIME_ID);
        m_dWall0 = Now(CLOCK_MONOTONIC);
        m_dCpu = m_dWall = 0;
    }
    void Stop() {
        m_dCpu += Now(CLOCK_PROCESS_CPUTIME_ID) - m_dCpu0;
        m_dWall += Now(CLOCK_MONOTONIC) - m_dWall0;
    }
    double Cores() const { return m_dWall > 0 ? m_dCpu / m_dWall : 0.0; }
    // Stops the meter and reports it as the "cores" counter.
    void Report(benchmark::State& state) {
        Stop();
        state.counters["cores"] = Cores();
    }

  private:
    static double Now(clockid_t clock) {
        struct timespec ts;
        clock_gettime(clock, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    double m_dCpu0 = 0, m_dWall0 = 0, m_dCpu = 0, m_dWall = 0;
};
