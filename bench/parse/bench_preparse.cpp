// What the bytes go through before libxml2 sees them: the charset decision and
// the mending pass, over generated 10 MB feeds. "clean" is a feed with nothing
// to mend, "bom" the same behind a UTF-8 byte-order mark, "ascii" the same in
// plain ASCII declared as ISO-8859-1; these three should cost a read of the
// bytes and no copy.
//
//   build/bench/parse/bench_preparse [--benchmark_repetitions=5]

#include "FeedGenerator.h"

#include "platform/syndication/FeedCharset.h"
#include "platform/syndication/FeedEntities.h"

#include <benchmark/benchmark.h>

using Bench::FeedGenerator;
using namespace Tolvane::Platform;

namespace {

constexpr qsizetype FeedSize = 10 * 1024 * 1024;

const QByteArray &feed(int kind)
{
    static const QByteArray rss = FeedGenerator::generate(FeedGenerator::Format::Rss20, FeedSize);
    // The generator writes HTML entities that need mending; numeric ones need none.
    static const QByteArray clean = [] {
        QByteArray text = rss;
        text.replace("&nbsp;", "&#160;").replace("&mdash;", "&#8212;").replace("&rsquo;", "&#8217;")
            .replace("&hellip;", "&#8230;");
        return text;
    }();
    static const QByteArray bom = "\xEF\xBB\xBF" + clean;
    // Plain ASCII under a Latin-1 label, as many English feeds are.
    static const QByteArray ascii = [] {
        QByteArray text;
        text.reserve(clean.size());
        for (const char c : clean) {
            if (static_cast<unsigned char>(c) < 0x80)
                text += c;
        }
        text.replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
        return text;
    }();
    switch (kind) {
    case 0: return rss;
    case 1: return clean;
    case 2: return bom;
    default: return ascii;
    }
}

void preparse(benchmark::State &state, int kind)
{
    const QByteArray &bytes = feed(kind);
    bool copied = false;
    for (auto _ : state) {
        const DecodedDocument decoded = decodeFeedDocument(bytes, QByteArray());
        const QByteArray xml = mendEntityReferences(decoded.utf8);
        copied = xml.constData() < bytes.constData() || xml.constData() >= bytes.constData() + bytes.size();
        benchmark::DoNotOptimize(xml.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["copied"] = copied;
}

} // namespace

BENCHMARK_CAPTURE(preparse, rss20, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preparse, clean, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preparse, bom, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preparse, ascii, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
