// FetchAllAsync over loopback feeds, run by hand:
//
//   build/bench/fetchall/bench_fetchall [runs] [fetchall|stall]
//
// 1. Wall time of FetchAllAsync over 100 feeds that each answer after 300 ms,
//    beside the time to parse and extract all of them one after another.
// 2. The longest gap between two ticks of a 5 ms timer on the main thread while
//    FetchAllAsync loads 50 feeds of 2 MB each.
//
// The servers run in a thread of their own, one per feed (each its own port, as
// feeds on different hosts would be), so the main thread measures only the client.

#include "FeedGenerator.h"

#include "feeds/FeedService.h"
#include "platform/Network.h"
#include "platform/syndication/SyndicationFeed.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <sys/resource.h>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Tolvane;
using Bench::FeedGenerator;
using Server = Testing::TestHttpServer;

namespace {

// Runs the servers on a thread with its own event loop. The creating thread calls startServers()
// once, uses the addresses, and keeps the object alive for as long as it fetches, because the
// destructor ends the servers.
class ServerThread : public QThread {
public:
    ServerThread(int count, QByteArray body, int delayMs)
        : m_count(count), m_body(std::move(body)), m_delayMs(delayMs) {}

    // Starts the thread and returns once every server listens.
    QList<QString> startServers()
    {
        start();
        // Blocks until run() has filled m_urls. The semaphore also orders the memory accesses:
        // run() does not touch m_urls after releasing it, so reading the list here needs no lock.
        m_ready.acquire();
        return m_urls;
    }

    ~ServerThread() override
    {
        // quit() makes exec() return in run(). wait() must follow, because run() still uses the
        // members until it ends and they are destroyed right after this body.
        quit();
        wait();
    }

protected:
    void run() override
    {
        // Local to run(), so the servers are created and destroyed on the thread whose event loop
        // drives them. They go away when exec() returns.
        std::vector<std::unique_ptr<Server>> servers;
        Server::Response response = Server::Response::ok(m_body, "application/rss+xml; charset=utf-8");
        response.delayMs = m_delayMs;
        for (int i = 0; i < m_count; ++i) {
            auto server = std::make_unique<Server>();
            server->route(QStringLiteral("/feed.xml"), response);
            m_urls.append(server->url(QStringLiteral("/feed.xml")).toString());
            servers.push_back(std::move(server));
        }
        // Released only after the last server has been added, so startServers() cannot return a
        // partial list.
        m_ready.release();
        exec();
    }

private:
    int m_count;
    QByteArray m_body;
    int m_delayMs;
    QList<QString> m_urls;
    QSemaphore m_ready;
};

QList<Models::FeedSourcePtr> sources(const QList<QString> &urls)
{
    QList<Models::FeedSourcePtr> feeds;
    for (const QString &url : urls) {
        auto feed = std::make_shared<Models::FeedSource>();
        feed->SetUrl(url);
        feeds.append(feed);
    }
    return feeds;
}

// Returns the total for all repetitions, in milliseconds; callers divide by the count themselves.
// Everything runs on the calling thread, one parse after another, and freeing the parsed feed is
// part of the time.
double parseAndExtractMs(const QByteArray &body, int times)
{
    const QUrl address(QStringLiteral("http://127.0.0.1/feed.xml"));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < times; ++i) {
        const auto feed = Platform::SyndicationFeed::Load(body, address);
        for (const auto &item : feed.Items)
            (void)Services::FeedService::CreateArticle(item, QStringLiteral("Feed"));
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// Takes its own copy, so sorting leaves the caller's order alone. An even count gives the upper of
// the two middle values: with 4 values, index 2 is the third smallest. At least one value is
// needed, which main guarantees by keeping runs at 1 or more.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void fetchAllWallTime(int runs)
{
    constexpr int feedCount = 100;
    constexpr int delayMs = 300;
    const QByteArray body = FeedGenerator::generate(FeedGenerator::Format::Rss20, 30 * 1024);
    ServerThread servers(feedCount, body, delayMs);
    const auto feeds = sources(servers.startServers());

    // A single parse of a 30 KB body is short, so the mean of 20 is taken. It is measured before
    // any fetch and serves as the serial cost in the report.
    const double oneParse = parseAndExtractMs(body, 20) / 20;
    std::vector<double> walls;
    qsizetype articles = 0;
    for (int run = 0; run < runs; ++run) {
        Services::FeedService service; // fresh connections each time, as a refresh has
        QElapsedTimer clock;
        clock.start();
        // The temporary result is destroyed at the end of this statement, before the clock is
        // read, so dropping it is part of the wall time. uiThreadStall keeps its result instead.
        articles = Testing::wait(service.FetchAllAsync(feeds), 60'000).size();
        walls.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("fetch all: %d feeds of %lld KB answered after %d ms, %lld articles\n", feedCount,
                static_cast<long long>(body.size() / 1024), delayMs, static_cast<long long>(articles));
    std::printf("  parse+extract of one feed: %.2f ms (all %d one after another: %.1f ms)\n", oneParse, feedCount,
                oneParse * feedCount);
    std::printf("  FetchAllAsync wall time: min %.1f ms, median %.1f ms over %d runs\n",
                *std::min_element(walls.begin(), walls.end()), median(walls), runs);
    // Only printed, not enforced. If one parse took 2 ms, the target would be 1.3 x 300 + 2 x 100
    // = 590 ms.
    std::printf("  target: < 1.3 x %d ms + parse time = %.1f ms\n", delayMs, 1.3 * delayMs + oneParse * feedCount);
}

// A 5 ms timer ticks on the main thread while the fetch runs. Whatever blocks the event loop
// delays the next tick, so the longest time between ticks shows the longest block.
void uiThreadStall(int runs)
{
    constexpr int feedCount = 50;
    const QByteArray body = FeedGenerator::generate(FeedGenerator::Format::Rss20, 2 * 1024 * 1024);
    ServerThread servers(feedCount, body, 0);
    const auto feeds = sources(servers.startServers());
    // Setting BENCH_NO_PARSE_TIME skips this measurement, and the report then shows 0.0 ms for it.
    const double oneParse = qEnvironmentVariableIsSet("BENCH_NO_PARSE_TIME") ? 0 : parseAndExtractMs(body, 3) / 3;

    std::vector<double> gaps, walls, mainCpu, preempted;
    qsizetype articles = 0;
    for (int run = 0; run < runs; ++run) {
        Services::FeedService service;
        QElapsedTimer sinceTick, clock;
        double longestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        // Captures locals by reference, which holds because ticker is declared after them and is
        // therefore destroyed first. A gap is counted from the previous tick, so an undisturbed
        // one is about 5 ms.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double gap = double(sinceTick.nsecsElapsed()) / 1e6;
            if (gap > 20 && qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::printf("    gap %.1f ms ending at %.1f ms\n", gap, double(clock.nsecsElapsed()) / 1e6);
            longestGap = std::max(longestGap, gap);
            sinceTick.restart();
        });
        ticker.start(5);
        Testing::spin(50); // let the timer settle
        // Forgets the gaps seen while settling, so that only the fetch counts.
        longestGap = 0;
        sinceTick.restart();
        clock.start();
        // The result lives until the gap is read: dropping 30,000 articles is no part
        // of the fetch.
        rusage usageBefore{}, usageAfter{};
        // RUSAGE_THREAD covers the calling thread alone, so CPU time spent by pool workers and by
        // the server thread stays out of the figure.
        getrusage(RUSAGE_THREAD, &usageBefore);
        const auto merged = Testing::wait(service.FetchAllAsync(feeds), 120'000);
        walls.push_back(double(clock.nsecsElapsed()) / 1e6);
        getrusage(RUSAGE_THREAD, &usageAfter);
        // User plus system time in milliseconds: 1 s and 250,000 µs give 1000 + 250 = 1250.
        const auto cpuMs = [](const rusage &u) {
            return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
        };
        mainCpu.push_back(cpuMs(usageAfter) - cpuMs(usageBefore));
        // Involuntary context switches. A high number hints that a long gap came from the
        // scheduler taking the thread away, not from work done on it.
        preempted.push_back(double(usageAfter.ru_nivcsw - usageBefore.ru_nivcsw));
        // Adds the stretch from the last tick to the end of the fetch. Without it, a block just
        // before the result arrived would go unnoticed, as no tick came after it.
        longestGap = std::max(longestGap, double(sinceTick.nsecsElapsed()) / 1e6);
        ticker.stop();
        gaps.push_back(longestGap);
        articles = merged.size();
    }
    std::printf("UI-thread stall: %d feeds of %lld KB, %lld articles\n", feedCount,
                static_cast<long long>(body.size() / 1024), static_cast<long long>(articles));
    std::printf("  parse+extract of one feed: %.1f ms\n", oneParse);
    std::printf("  longest gap between 5 ms ticks: min %.1f ms, median %.1f ms, max %.1f ms over %d runs (target < 50 ms)\n",
                *std::min_element(gaps.begin(), gaps.end()), median(gaps), *std::max_element(gaps.begin(), gaps.end()), runs);
    std::printf("  FetchAllAsync wall time: median %.1f ms; main-thread CPU time: median %.1f ms, "
                "times the main thread was preempted: median %.0f\n", median(walls), median(mainCpu), median(preempted));
}

} // namespace

// With BENCH_VERBOSE set, names every event on the main thread that takes over 10 ms.
class TimingApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        // Events delivered on other threads pass through here too; they are handed on untimed,
        // since only the main thread is of interest.
        if (!m_verbose || QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        // Type and class name are read before delivery because the handler may delete the
        // receiver. An event sent from within a handler comes through here as well, so its time
        // also counts in the outer one, and the inner line is printed first.
        const int type = event->type();
        const char *name = receiver->metaObject()->className();
        const bool result = QCoreApplication::notify(receiver, event);
        if (const double ms = double(clock.nsecsElapsed()) / 1e6; ms > 10)
            std::printf("    event %d to %s took %.1f ms\n", type, name, ms);
        return result;
    }

private:
    bool m_verbose = qEnvironmentVariableIsSet("BENCH_VERBOSE");
};

int main(int argc, char **argv)
{
    TimingApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, so the vectors of results are
    // never empty. Without an argument there are 5 runs.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    // An unset or non-numeric variable yields 0 and leaves the default size of the pool.
    if (const int pool = qEnvironmentVariableIntValue("BENCH_POOL_THREADS"); pool > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(pool);
    // Set before the first FeedService is created, so all fetches run under it.
    Platform::RequestPolicy policy; // the shipped policy
    Platform::setRequestPolicy(policy);
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // No second argument runs both parts; a word other than the two names runs neither.
    if (only.isEmpty() || only == QLatin1String("fetchall"))
        fetchAllWallTime(runs);
    if (only.isEmpty() || only == QLatin1String("stall"))
        uiThreadStall(runs);
    return 0;
}
