// Throughput of SyndicationFeed::Load over generated 10 MB feeds, beside bare
// libxml2 in process over the same bytes as the floor (Libxml2Floor.h).
//
//   build/bench/parse/bench_parse [--benchmark_repetitions=5]

#include "FeedGenerator.h"
#include "Libxml2Floor.h"

#include "platform/syndication/SyndicationFeed.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using Bench::FeedGenerator;
using Tolvane::Platform::SyndicationFeed;

namespace {

// A lower bound: the generator finishes the entry it is in, which is why the throughput below is
// computed from the real size.
constexpr qsizetype FeedSize = 10 * 1024 * 1024;

// Both documents are built once, on the first call for either format, and live until exit, so the
// returned references stay valid. The library may enter a benchmark function several times, and
// the statics keep it from generating again.
const QByteArray &feed(FeedGenerator::Format format)
{
    static const QByteArray rss = FeedGenerator::generate(FeedGenerator::Format::Rss20, FeedSize);
    static const QByteArray atom = FeedGenerator::generate(FeedGenerator::Format::Atom10, FeedSize);
    return format == FeedGenerator::Format::Rss20 ? rss : atom;
}

void load(benchmark::State &state, FeedGenerator::Format format)
{
    const QByteArray &bytes = feed(format);
    const QUrl address(QStringLiteral("https://news.example.com/feed.xml"));
    qsizetype items = 0;
    // Timing starts with this loop, so generating the feed is not counted. The parsed feed is
    // destroyed inside each pass, so freeing it is counted, as the floor counts freeing its tree.
    for (auto _ : state) {
        const SyndicationFeed parsed = SyndicationFeed::Load(bytes, address);
        items = parsed.Items.size();
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    // A plain counter holding the entry count of the last pass, not a sum.
    state.counters["items"] = static_cast<double>(items);
}

// The floor: see Libxml2Floor.h.
void libxml2(benchmark::State &state, FeedGenerator::Format format)
{
    Bench::runLibxml2Floor(state, feed(format));
}

} // namespace

// Each floor is registered just before the load it belongs to, so they print together. Real time
// makes the rates follow the wall clock.
BENCHMARK_CAPTURE(libxml2, rss20, FeedGenerator::Format::Rss20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(load, rss20, FeedGenerator::Format::Rss20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(libxml2, atom10, FeedGenerator::Format::Atom10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(load, atom10, FeedGenerator::Format::Atom10)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // Written out instead of BENCHMARK_MAIN so that an application object exists while the
    // benchmarks run.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
