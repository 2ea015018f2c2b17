#pragma once

// Timing and reporting shared by the benchmarks: one line per figure, "BENCH <name> <median> <unit>".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace korvan::bench {

using Clock = std::chrono::steady_clock;

inline double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

template <typename F>
double timeUs(F &&f)
{
    const auto start = Clock::now();
    f();
    return microseconds(Clock::now() - start);
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline void printBench(const char *name, double value, const char *unit)
{
    std::printf("BENCH %s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

inline void note(const std::string &text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

inline std::string fixed(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The process's peak resident memory (VmHWM) in MB, -1 where unknown.
inline double vmHwmMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0; // kB
    return -1;
}

} // namespace korvan::bench
