// Examining downloaded pages runs on the UI thread: how long it takes on large
// pages, and how fast entity decoding is (rates in UTF-16 characters per second).
// Run by hand: build/bench/discovery/bench_discovery
#include "discovery/FeedDiscoveryService.h"
#include "platform/html/HtmlEntities.h"

#include <benchmark/benchmark.h>

using Tolvane::Services::FeedDiscoveryService;

namespace {

// A page of about `bytes` characters: many ordinary tags and links, the feed link last.
QString largePage(qsizetype bytes)
{
    const QString chunk = QStringLiteral(
        "<div class=\"teaser\"><a href=\"/story/12345?ref=home&amp;x=1\">Story &ndash; headline "
        "&#8220;quoted&#8221;</a><link rel=\"preload\" href=\"/img/a.jpg\" as=\"image\">"
        "<p>Text of the teaser with&nbsp;entities &amp; markup.</p></div>\n");
    QString page = QStringLiteral("<!DOCTYPE html><html><head><title>Big &amp; busy page</title>");
    while (page.size() < bytes)
        page += chunk;
    page += QStringLiteral("<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Feed\" href=\"/rss.xml\">"
                           "</head></html>");
    return page;
}

void findFeedLink(benchmark::State &state)
{
    const QString page = largePage(state.range(0));
    const QUrl uri(QStringLiteral("https://news.example.com/"));
    for (auto _ : state)
        benchmark::DoNotOptimize(FeedDiscoveryService::FindFeedLink(page, uri));
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(findFeedLink)->Arg(100 * 1024)->Arg(2 * 1024 * 1024)->Unit(benchmark::kMillisecond);

void extractTitleWithoutTitle(benchmark::State &state)
{
    // No title element at all: the pattern scans the whole page.
    QString page = largePage(state.range(0));
    page.replace(QStringLiteral("<title>"), QStringLiteral("<tite>"));
    for (auto _ : state)
        benchmark::DoNotOptimize(FeedDiscoveryService::ExtractHtmlTitle(page));
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(extractTitleWithoutTitle)->Arg(2 * 1024 * 1024)->Unit(benchmark::kMillisecond);

void hostileUnclosedLinks(benchmark::State &state)
{
    const QString page = QStringLiteral("<link ").repeated(state.range(0) / 6);
    const QUrl uri(QStringLiteral("https://news.example.com/"));
    for (auto _ : state)
        benchmark::DoNotOptimize(FeedDiscoveryService::FindFeedLink(page, uri));
}
BENCHMARK(hostileUnclosedLinks)->Arg(4 * 1024 * 1024)->Unit(benchmark::kMillisecond);

void hostileUnclosedTitles(benchmark::State &state)
{
    const QString page = QStringLiteral("<title>").repeated(state.range(0) / 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(FeedDiscoveryService::ExtractHtmlTitle(page));
}
BENCHMARK(hostileUnclosedTitles)->Arg(4 * 1024 * 1024)->Unit(benchmark::kMillisecond);

void htmlDecode(benchmark::State &state)
{
    const QString text = largePage(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Tolvane::Platform::Html::HtmlDecode(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(htmlDecode)->Arg(2 * 1024 * 1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
