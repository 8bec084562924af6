/*
** kzms_bench.cpp: throughput of the placeholder scan on large SQL texts,
** beside strlen over the same text in the same run.
**
** The text is many short statements full of words, numbers, strings and
** punctuation, with a placeholder now and then. The scan must be linear in
** the text's length: the 16 MiB text must scan at about the speed of the
** 1 MiB one. The program prints the scan/strlen ratio and fails when the
** larger text scans at less than a third of the smaller one's speed.
*/
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "memo/kzms.h"

namespace {

const size_t kSmall = (size_t)1 << 20;
const size_t kLarge = (size_t)16 << 20;

const char *const kFragments[] = {
    "SELECT a.ID, b.NAME, COUNT(*) FROM T1 a, T2 b WHERE a.ID = b.ID ",
    "AND a.X >= 12 OR b.Y = 'it''s a string' ",
    "AND (c.Z + 5.5) * 3 <> d.W - -7 ",
    "GROUP BY b.NAME HAVING SUM(a.V) > 1000 ORDER BY 2 DESC; ",
    "INSERT INTO LOG (ID, TXT) VALUES (42, \"double \"\"quoted\"\"\"); ",
    "UPDATE T SET N = N + 1, S = 'x', D = ? WHERE K IN (1, 2, 3) ",
    "{ oj T1 LEFT OUTER JOIN T2 ON T1.A = T2.B } ",
};
const char *const kPlaceholders[] = {
    "UPDATE T SET M = {KZMemoBinaire('photo')} ",
    "INSERT INTO D VALUES (1, {KZMemoBinaire('doc', 'TextField')}) ",
};

/* Deterministic: fragments chosen by a small LCG, a placeholder about
   every 400 fragments, space padding to the exact size. */
std::string MakeSql(size_t cb)
{
    std::string s;
    s.reserve(cb);
    uint32_t x = 12345;
    for (;;) {
        x = x * 1103515245u + 12345u;
        const char *f = (x >> 16) % 400 == 0
                            ? kPlaceholders[(x >> 8) & 1]
                            : kFragments[(x >> 16) % (sizeof kFragments / sizeof *kFragments)];
        size_t n = strlen(f);
        if (s.size() + n > cb)
            break;
        s += f;
    }
    s.append(cb - s.size(), ' ');
    return s;
}

const std::string &Text(size_t cb)
{
    static std::map<size_t, std::string> texts;
    auto it = texts.find(cb);
    if (it == texts.end())
        it = texts.emplace(cb, MakeSql(cb)).first;
    return it->second;
}

void BM_Scan(benchmark::State &state)
{
    const std::string &text = Text((size_t)state.range(0));
    KZMS *pList = OD_KZMS_Alloc();
    int n = 0;
    for (auto _ : state) {
        n = OD_KZMS_Scan(pList, text.c_str());
        benchmark::DoNotOptimize(n);
    }
    state.counters["placeholders"] = n;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    OD_KZMS_Free(pList);
}

void BM_Strlen(benchmark::State &state)
{
    const std::string &text = Text((size_t)state.range(0));
    const char *p = text.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        size_t n = strlen(p);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

BENCHMARK(BM_Scan)->Arg((int64_t)kSmall)->Arg((int64_t)kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strlen)->Arg((int64_t)kSmall)->Arg((int64_t)kLarge)->Unit(benchmark::kMicrosecond);

/* Keeps each run's bytes per second while printing as usual, without
   colour so that the output reads the same in a log. */
class RateReporter : public benchmark::ConsoleReporter {
public:
    RateReporter() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (run.run_type == Run::RT_Iteration && it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

/* Every token of the text must go through the scan: a cut string would
   end it early and flatter the figures. */
void OnToken(void *pUser, const char *, int32_t, int32_t, int32_t nEnd, int32_t)
{
    *static_cast<int32_t *>(pUser) = nEnd;
}
int OnStep(void *, const char *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    return 1;
}
int OnMatch(void *, const char *, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    return 1;
}

bool ScansToTheEnd(const std::string &text)
{
    int32_t nLastEnd = 0;
    OD_SqlScan(&nLastEnd, text.c_str(), KZMS_PATTERNS, KZMS_PAT_COUNT, nullptr, OnToken, OnStep,
               OnMatch);
    return text.find_first_not_of(' ', (size_t)nLastEnd) == std::string::npos;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    for (size_t cb : {kSmall, kLarge}) {
        if (!ScansToTheEnd(Text(cb))) {
            fprintf(stderr, "the %zu-byte text does not scan to its end\n", cb);
            return 1;
        }
    }
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double MiB = 1048576.0;
    const std::string sSmall = std::to_string(kSmall), sLarge = std::to_string(kLarge);
    auto rate = [&](const std::string &name) {
        auto it = reporter.rates.find(name);
        return it == reporter.rates.end() ? 0.0 : it->second / MiB;
    };
    const double scanSmall = rate("BM_Scan/" + sSmall), scanLarge = rate("BM_Scan/" + sLarge);
    const double strlenLarge = rate("BM_Strlen/" + sLarge);
    if (scanSmall <= 0 || scanLarge <= 0 || strlenLarge <= 0) {
        printf("ratio: not all benchmarks ran (use no filter)\n");
        return 0;
    }
    printf("\nscan 16 MiB: %.1f MiB/s, strlen 16 MiB: %.1f MiB/s, ratio scan/strlen: %.4f\n",
           scanLarge, strlenLarge, scanLarge / strlenLarge);
    printf("scan 1 MiB: %.1f MiB/s; 16 MiB speed / 1 MiB speed: %.2f\n", scanSmall,
           scanLarge / scanSmall);
    if (scanLarge < scanSmall / 3) {
        printf("the scan is not linear in the text's length\n");
        return 1;
    }
    return 0;
}
