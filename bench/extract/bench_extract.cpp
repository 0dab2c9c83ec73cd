// Throughput of a whole feed turned into articles (SyndicationFeed::Load, then
// FeedService::CreateArticle over every entry) over generated 10 MB feeds,
// beside Load alone and bare libxml2 in process over the same bytes as the floor
// (Libxml2Floor.h).
//
//   build/bench/extract/bench_extract [--benchmark_repetitions=5]
//
// The ratio benchmarks time the floor, Load and Load + extraction in turn within
// every round and compare the fastest round of each, so a busy machine slows
// all three alike; their counters are the figures to quote:
//   floor_ms, load_ms, total_ms  fastest round of each
//   load_x, total_x              Load and Load + extraction over the floor
//   parser_share                 Load's share of Load + extraction

#include "FeedGenerator.h"
#include "Libxml2Floor.h"

#include "feeds/FeedService.h"
#include "platform/syndication/SyndicationFeed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <limits>

using Bench::FeedGenerator;
using Tolvane::Platform::SyndicationFeed;
using Tolvane::Services::FeedService;

namespace {

// 10,485,760 bytes, the size asked of the generator for each format. Rates are worked out from the
// size of the array it returns, not from this constant.
constexpr qsizetype FeedSize = 10 * 1024 * 1024;

const QByteArray &feed(FeedGenerator::Format format)
{
    // Both feeds are built on the first call, whichever format is asked for, and then live until
    // the process exits, so the returned reference stays valid. The benchmarks call this before
    // their timing loop, which keeps generation out of the figures.
    static const QByteArray rss = FeedGenerator::generate(FeedGenerator::Format::Rss20, FeedSize);
    static const QByteArray atom = FeedGenerator::generate(FeedGenerator::Format::Atom10, FeedSize);
    return format == FeedGenerator::Format::Rss20 ? rss : atom;
}

const QUrl &address()
{
    static const QUrl url(QStringLiteral("https://news.example.com/feed.xml"));
    return url;
}

QList<Tolvane::Models::ArticlePtr> extract(const SyndicationFeed &parsed)
{
    QList<Tolvane::Models::ArticlePtr> list;
    // One article per item, so a single allocation is enough and regrowing the list never enters
    // the timing.
    list.reserve(parsed.Items.size());
    for (const auto &item : parsed.Items)
        list.append(FeedService::CreateArticle(item, QStringLiteral("Feed")));
    return list;
}

void loadAndExtract(benchmark::State &state, FeedGenerator::Format format)
{
    const QByteArray &bytes = feed(format);
    qsizetype articles = 0;
    for (auto _ : state) {
        // The feed and the article list are both destroyed at the end of each pass, so the time
        // includes freeing them.
        const SyndicationFeed parsed = SyndicationFeed::Load(bytes, address());
        const auto list = extract(parsed);
        articles = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["articles"] = static_cast<double>(articles);
}

void load(benchmark::State &state, FeedGenerator::Format format)
{
    const QByteArray &bytes = feed(format);
    for (auto _ : state) {
        const SyndicationFeed parsed = SyndicationFeed::Load(bytes, address());
        // The parsed feed dies inside the loop too, which keeps its release in the time, as in
        // loadAndExtract.
        benchmark::DoNotOptimize(parsed.Items.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Extraction alone, over an already parsed feed.
void extractOnly(benchmark::State &state, FeedGenerator::Format format)
{
    const QByteArray &bytes = feed(format);
    // Parsed once outside the loop: each pass reads the same const feed, and only building and
    // freeing the articles is timed.
    const SyndicationFeed parsed = SyndicationFeed::Load(bytes, address());
    for (auto _ : state) {
        const auto list = extract(parsed);
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void libxml2(benchmark::State &state, FeedGenerator::Format format)
{
    Bench::runLibxml2Floor(state, feed(format));
}

void ratios(benchmark::State &state, FeedGenerator::Format format)
{
    const QByteArray &bytes = feed(format);
    // Does libxml2's one-time global setup before any clock starts; otherwise the first floor
    // round would carry it.
    xmlInitParser();
    // Starting from the largest double lets the first round always replace it. The order matters:
    // the other two copy floor.
    double floor = std::numeric_limits<double>::max(), loaded = floor, total = floor;
    // Fractional milliseconds from nanoseconds: 2,500,000 ns gives 2.5.
    const auto ms = [](const QElapsedTimer &clock) { return double(clock.nsecsElapsed()) / 1e6; };
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Bench::libxml2Floor(bytes);
        floor = std::min(floor, ms(clock));

        clock.restart();
        {
            // The inner scope ends before the clock is read, so destroying the feed counts towards
            // Load.
            const SyndicationFeed parsed = SyndicationFeed::Load(bytes, address());
            benchmark::DoNotOptimize(parsed.Items.size());
        }
        loaded = std::min(loaded, ms(clock));

        clock.restart();
        {
            // Parses afresh instead of reusing the feed above, so total is the fastest whole run
            // of both steps, not a sum of two separate minimums.
            const SyndicationFeed parsed = SyndicationFeed::Load(bytes, address());
            const auto list = extract(parsed);
            benchmark::DoNotOptimize(list);
        }
        total = std::min(total, ms(clock));
    }
    // The three minimums may come from different rounds. With 20, 50 and 80 ms, load_x is 2.5,
    // total_x is 4 and parser_share is 0.625.
    state.counters["floor_ms"] = floor;
    state.counters["load_ms"] = loaded;
    state.counters["total_ms"] = total;
    state.counters["load_x"] = loaded / floor;
    state.counters["total_x"] = total / floor;
    state.counters["parser_share"] = loaded / total;
}

} // namespace

// Fixed at 15 rounds, so each minimum is taken over 15 samples. The time the library itself
// reports per iteration covers all three steps together; the counters separate them.
BENCHMARK_CAPTURE(ratios, rss20, FeedGenerator::Format::Rss20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK_CAPTURE(ratios, atom10, FeedGenerator::Format::Atom10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
// With no fixed count here, the library chooses the iterations itself; UseRealTime bases that
// choice and the byte rate on wall-clock time instead of CPU time.
BENCHMARK_CAPTURE(libxml2, rss20, FeedGenerator::Format::Rss20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(load, rss20, FeedGenerator::Format::Rss20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(loadAndExtract, rss20, FeedGenerator::Format::Rss20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extractOnly, rss20, FeedGenerator::Format::Rss20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(libxml2, atom10, FeedGenerator::Format::Atom10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(load, atom10, FeedGenerator::Format::Atom10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(loadAndExtract, atom10, FeedGenerator::Format::Atom10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extractOnly, atom10, FeedGenerator::Format::Atom10)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the benchmark flags it recognises out of argc and argv. The application object refers
    // to the same argc, which therefore has to outlive it.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
