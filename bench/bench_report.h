#pragma once

// Shared by the benchmark programs: order statistics over samples and the
// result rows that bench/run gathers into its closing table.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The q-quantile (0..1) of the samples by the nearest-rank rule; 0 when empty.
inline double quantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    size_t rank = static_cast<size_t>(q * static_cast<double>(samples.size()) + 0.999999);
    rank = std::min(std::max<size_t>(rank, 1), samples.size());
    return samples[rank - 1];
}

inline double median(const std::vector<double>& samples)
{
    if (samples.empty())
        return 0;
    std::vector<double> s = samples;
    std::sort(s.begin(), s.end());
    size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

inline double minimum(const std::vector<double>& samples)
{
    return samples.empty() ? 0 : *std::min_element(samples.begin(), samples.end());
}

inline double maximum(const std::vector<double>& samples)
{
    return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

inline std::string format(const char* fmt, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), fmt, value);
    return buf;
}

// One line of the closing table, tab-separated after the "ROW" tag:
// figure, measured value, baseline, ratio, goal, and "MISSED" or "ok" (or
// "-" where there is no goal). bench/run collects these lines.
inline void row(const std::string& figure, const std::string& value, const std::string& baseline,
                const std::string& ratio, const std::string& goal, const char* mark)
{
    std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\n", figure.c_str(), value.c_str(), baseline.c_str(),
                ratio.c_str(), goal.c_str(), mark);
    std::fflush(stdout);
}

inline const char* mark(bool met)
{
    return met ? "ok" : "MISSED";
}

}  // namespace bench
