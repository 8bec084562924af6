/*
** bench_util.h: timing and the one way every benchmark here reports a
** figure: a ratio of two sides measured in the same run, interleaved
** round by round, with the median of each side and the spread of the
** per-round ratios.
*/
#ifndef KZBENCH_UTIL_H
#define KZBENCH_UTIL_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kzbench {

inline double Now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

/* One figure: side A (the library) over side B (the yardstick), both given
   as one value per round, in the same order. */
inline void PrintRatio(const char *pszFigure, const char *pszA, const char *pszB,
                       const std::vector<double> &a, const std::vector<double> &b, double scale,
                       const char *pszUnit)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (b[i] > 0)
            ratios.push_back(a[i] / b[i]);
    double mA = Median(a), mB = Median(b);
    double lo = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    double hi = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    printf("%-44s %-16s/ %-16s %6.3f  [%.3f..%.3f]  medians %.4g / %.4g %s  (%zu rounds)\n",
           pszFigure, pszA, pszB, mB > 0 ? mA / mB : 0.0, lo, hi, mA * scale, mB * scale,
           pszUnit, ratios.size());
    fflush(stdout);
}

/* Runs side a and side b nRounds times each, alternating which goes first
   so that a drift of the machine falls on both, after one run of each
   that is not counted (caches, the heap, the server's buffers). Each run
   returns its own measured seconds (setup outside the timed part is its
   own business). */
inline void Interleave(int nRounds, const std::function<double()> &a,
                       const std::function<double()> &b, std::vector<double> *pA,
                       std::vector<double> *pB)
{
    a();
    b();
    for (int i = 0; i < nRounds; i++) {
        if (i % 2 == 0) {
            pA->push_back(a());
            pB->push_back(b());
        } else {
            pB->push_back(b());
            pA->push_back(a());
        }
    }
}

inline int EnvInt(const char *pszName, int nDefault)
{
    const char *p = getenv(pszName);
    return p != nullptr && *p != '\0' ? atoi(p) : nDefault;
}

} // namespace kzbench

#endif /* KZBENCH_UTIL_H */
