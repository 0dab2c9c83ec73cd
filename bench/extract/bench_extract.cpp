// Throughput of a whole feed turned into articles (SyndicationFeed::Load, then
// FeedService::CreateArticle over every entry) over generated 10 MB feeds,
// beside bare libxml2 (`xmllint --noout`) over the same bytes as the floor.
//
//   build/bench/extract/bench_extract [--benchmark_repetitions=5]

#include "FeedGenerator.h"
#include "XmllintFloor.h"

#include "feeds/FeedService.h"
#include "platform/syndication/SyndicationFeed.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using Bench::FeedGenerator;
using Tolvane::Platform::SyndicationFeed;
using Tolvane::Services::FeedService;

namespace {

// A lower bound: the generator checks the size before each entry and then adds that entry whole,
// so the documents end slightly above 10 MiB.
constexpr qsizetype FeedSize = 10 * 1024 * 1024;

// Both documents are built on the first call, whichever format is asked for, and live until the
// program exits. The benchmarks call this before their timing loop, so generation is never
// measured, and repeated calls of a benchmark function reuse the same bytes.
const QByteArray &feed(FeedGenerator::Format format)
{
    static const QByteArray rss = FeedGenerator::generate(FeedGenerator::Format::Rss20, FeedSize);
    static const QByteArray atom = FeedGenerator::generate(FeedGenerator::Format::Atom10, FeedSize);
    return format == FeedGenerator::Format::Rss20 ? rss : atom;
}

const QUrl &address()
{
    static const QUrl url(QStringLiteral("https://news.example.com/feed.xml"));
    return url;
}

// Both parsed and list go out of scope at the end of an iteration, so freeing the feed and the
// articles counts towards the measured time.
void loadAndExtract(benchmark::State &state, FeedGenerator::Format format)
{
    const QByteArray &bytes = feed(format);
    qsizetype articles = 0;
    for (auto _ : state) {
        const SyndicationFeed parsed = SyndicationFeed::Load(bytes, address());
        QList<Tolvane::Models::ArticlePtr> list;
        // Reserving keeps list growth out of the measurement.
        list.reserve(parsed.Items.size());
        for (const auto &item : parsed.Items)
            list.append(FeedService::CreateArticle(item, QStringLiteral("Feed")));
        // Overwritten in each iteration, which is harmless as the input bytes do not change; the
        // last count becomes the counter below.
        articles = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["articles"] = static_cast<double>(articles);
}

// Extraction alone, over an already parsed feed.
void extractOnly(benchmark::State &state, FeedGenerator::Format format)
{
    const QByteArray &bytes = feed(format);
    // Parsed once, ahead of the loop, so that only the article creation is timed.
    const SyndicationFeed parsed = SyndicationFeed::Load(bytes, address());
    for (auto _ : state) {
        QList<Tolvane::Models::ArticlePtr> list;
        list.reserve(parsed.Items.size());
        for (const auto &item : parsed.Items)
            list.append(FeedService::CreateArticle(item, QStringLiteral("Feed")));
        benchmark::DoNotOptimize(list);
    }
    // No feed bytes are read in this loop. The document size is used all the same, so the rate can
    // be set beside that of loadAndExtract.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The floor: see XmllintFloor.h.
void xmllint(benchmark::State &state, FeedGenerator::Format format)
{
    runXmllintFloor(state, feed(format));
}

} // namespace

// Wall time is used because xmllint works in a child process, whose time the CPU clock of this
// process would miss; the other benchmarks use it too, so the figures compare.
BENCHMARK_CAPTURE(loadAndExtract, rss20, FeedGenerator::Format::Rss20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extractOnly, rss20, FeedGenerator::Format::Rss20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(xmllint, rss20, FeedGenerator::Format::Rss20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(loadAndExtract, atom10, FeedGenerator::Format::Atom10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extractOnly, atom10, FeedGenerator::Format::Atom10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(xmllint, atom10, FeedGenerator::Format::Atom10)->Unit(benchmark::kMillisecond)->UseRealTime();

// A main of its own replaces BENCHMARK_MAIN so that the QCoreApplication exists before the first
// benchmark runs and outlives the last one.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
