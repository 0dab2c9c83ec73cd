// FetchAllAsync over loopback feeds, run by hand:
//
//   build/bench/fetchall/bench_fetchall [runs] [fetchall|stall|onehost|listed|memory]
//   build/bench/fetchall/bench_fetchall serve <feeds> <KB each> <delay ms> <many|one>
//
// 1. fetchall: wall time of FetchAllAsync over 100 feeds that each answer after
//    300 ms, beside the time to parse and extract all of them one after another.
// 2. stall: the longest gap between two ticks of a 5 ms timer on the main thread
//    while FetchAllAsync loads 50 feeds of 2 MB each.
// 3. onehost: 1,000 feeds (BENCH_ONE_HOST_FEEDS) on one host and port, each answered
//    after 300 ms: Qt queues all but six, and every one must still be fetched.
// 4. listed: the real article list model shown in a list view, loaded from 100 feeds
//    of 2 MB (about 30,000 articles) and then replaced by a refresh: the longest gap
//    of the event loop.
// 5. memory: the peak resident memory of fetching 100 feeds of 2 MB, first with no
//    list held, then as a refresh beside the list it replaces, against the XML bytes;
//    each run in a fresh process.
// serve: only the loopback servers, one URL per line on stdout, until stdin closes;
//    the other cases run them so, and it serves a real background refresh by hand.
//
// Cases 1 and 2 run the servers in a thread of their own, one per feed (each its
// own port, as feeds on different hosts would be), so the main thread measures only
// the client; cases 3 to 5 run them in a child process, so that its buffers are no
// part of the memory measured.

#include "FeedGenerator.h"

#include "feeds/FeedService.h"
#include "platform/Network.h"
#include "platform/syndication/SyndicationFeed.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"
#include "ui/ArticleListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QSocketNotifier>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <sys/resource.h>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>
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


// The loopback servers in a child process (this program in "serve" mode).
class ServerProcess {
public:
    ServerProcess(int count, int kilobytes, int delayMs, bool oneHost)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("1"), QStringLiteral("serve"), QString::number(count), QString::number(kilobytes),
                         QString::number(delayMs), oneHost ? QStringLiteral("one") : QStringLiteral("many")});
        while (m_urls.size() < count && m_process.waitForReadyRead(30'000)) {
            while (m_process.canReadLine())
                m_urls.append(QString::fromUtf8(m_process.readLine().trimmed()));
        }
    }
    ~ServerProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    const QList<QString> &urls() const { return m_urls; }
    // The requests the servers have answered so far.
    int answered()
    {
        m_process.write("count\n");
        m_process.waitForBytesWritten();
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        return m_process.readLine().trimmed().toInt();
    }

private:
    QProcess m_process;
    QList<QString> m_urls;
};

int serveUntilStdinCloses(int count, int kilobytes, int delayMs, bool oneHost)
{
    const QByteArray body = FeedGenerator::generate(FeedGenerator::Format::Rss20, qsizetype(kilobytes) * 1024);
    Server::Response response = Server::Response::ok(body, "application/rss+xml; charset=utf-8");
    response.delayMs = delayMs;
    std::vector<std::unique_ptr<Server>> servers;
    for (int i = 0; i < (oneHost ? 1 : count); ++i) {
        auto server = std::make_unique<Server>();
        server->route(QStringLiteral("/feed.xml"), response);
        servers.push_back(std::move(server));
    }
    for (int i = 0; i < count; ++i) {
        const Server &server = *servers[oneHost ? 0 : std::size_t(i)];
        std::printf("%s\n", qPrintable(server.url(QStringLiteral("/feed.xml?n=%1").arg(i)).toString()));
    }
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        if (::read(STDIN_FILENO, line, sizeof line) <= 0) {
            QCoreApplication::quit();
            return;
        }
        int answered = 0;
        for (const auto &server : servers)
            answered += server->hitCount(QStringLiteral("/feed.xml"));
        std::printf("%d\n", answered);
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}

// Peak resident memory since the last reset, in bytes.
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Bytes the allocator has handed out and not had back.
qint64 heapInUseBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Measures the longest gap between two ticks of a 5 ms timer while it lives.
class GapMeter {
public:
    GapMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6);
            m_sinceTick.restart();
        });
        m_ticker.start(5);
        Testing::spin(50);
        reset();
    }
    void reset()
    {
        m_longest = 0;
        m_sinceTick.restart();
    }
    double longest() const { return std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6); }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

void oneHost(int runs)
{
    const int feedCount = qEnvironmentVariableIsSet("BENCH_ONE_HOST_FEEDS") ? qEnvironmentVariableIntValue("BENCH_ONE_HOST_FEEDS")
                                                                             : 1000;
    constexpr int delayMs = 300;
    constexpr int kilobytes = 30;
    ServerProcess servers(feedCount, kilobytes, delayMs, true);
    const auto feeds = sources(servers.urls());
    const qsizetype perFeed = Platform::SyndicationFeed::Load(FeedGenerator::generate(FeedGenerator::Format::Rss20, kilobytes * 1024),
                                                              QUrl(QStringLiteral("http://127.0.0.1/"))).Items.size();
    std::vector<double> walls;
    qsizetype articles = 0;
    int answered = 0;
    for (int run = 0; run < runs; ++run) {
        const int before = servers.answered();
        Services::FeedService service;
        QElapsedTimer clock;
        clock.start();
        articles = Testing::wait(service.FetchAllAsync(feeds), 600'000).size();
        walls.push_back(double(clock.nsecsElapsed()) / 1e6);
        answered = servers.answered() - before;
    }
    std::printf("one host: %d feeds of %d KB on one host and port, answered after %d ms\n", feedCount, kilobytes, delayMs);
    std::printf("  last run: %d requests reached the server, %lld articles = %lld of %d feeds merged\n", answered,
                static_cast<long long>(articles), static_cast<long long>(perFeed ? articles / perFeed : 0), feedCount);
    std::printf("  FetchAllAsync wall time: min %.1f ms, median %.1f ms over %d runs (six connections: %.1f ms at best)\n",
                *std::min_element(walls.begin(), walls.end()), median(walls), runs,
                double(delayMs) * ((feedCount + 5) / 6));
}

void listedAndReplaced(int runs)
{
    constexpr int feedCount = 100; // about 30,000 articles
    ServerProcess servers(feedCount, 2048, 0, false);
    const auto feeds = sources(servers.urls());

    std::vector<double> firstGaps, refreshGaps;
    qsizetype rows = 0;
    for (int run = 0; run < runs; ++run) {
        Services::FeedService service;
        ArticleListModel model;
        QListView view; // as the page's list: uniform rows
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(480, 800);
        view.show();
        GapMeter meter;
        // Loaded as the page loads: fetch, replace, then the old list is released.
        const auto load = [&] {
            meter.reset();
            QList<Models::ArticlePtr> list = Testing::wait(service.FetchAllAsync(feeds), 120'000);
            model.Replace(std::move(list));
            Testing::spin(300);
            return meter.longest();
        };
        firstGaps.push_back(load());
        refreshGaps.push_back(load());
        rows = model.Count();
        model.Clear();
        Testing::spin(300);
    }
    std::printf("listed: %d feeds of 2 MB in the article list model and a list view, %lld rows\n", feedCount,
                static_cast<long long>(rows));
    std::printf("  longest gap between 5 ms ticks, first load: median %.1f ms, max %.1f ms over %d runs (target < 50 ms)\n",
                median(firstGaps), *std::max_element(firstGaps.begin(), firstGaps.end()), runs);
    std::printf("  longest gap between 5 ms ticks, refresh replacing %lld rows: median %.1f ms, max %.1f ms (target < 50 ms)\n",
                static_cast<long long>(rows), median(refreshGaps), *std::max_element(refreshGaps.begin(), refreshGaps.end()));
}

// One measurement in this process, which has fetched nothing before: the peak of a
// first fetch above the resident memory at its start, what the result then holds,
// and the peak of a refresh while that result is still held.
void peakMemoryOnce()
{
    constexpr int feedCount = 100;
    ServerProcess servers(feedCount, 2048, 0, false);
    const auto feeds = sources(servers.urls());
    Services::FeedService service;
    Testing::spin(200);
    const qint64 base = residentBytes();
    const qint64 heapBase = heapInUseBytes();
    // The memory in use, as opposed to what the allocator keeps resident, sampled.
    qint64 heapPeak = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { heapPeak = std::max(heapPeak, heapInUseBytes() - heapBase); });
    sampler.start(10);
    resetPeakResident();
    QList<Models::ArticlePtr> list = Testing::wait(service.FetchAllAsync(feeds), 120'000);
    const qint64 firstPeak = peakResidentBytes() - base;
    const qint64 held = residentBytes() - base;
    sampler.stop();
    const qint64 heapHeld = heapInUseBytes() - heapBase;
    resetPeakResident();
    const QList<Models::ArticlePtr> next = Testing::wait(service.FetchAllAsync(feeds), 120'000);
    const qint64 refreshPeak = peakResidentBytes() - base;
    std::printf("%lld %lld %lld %lld %lld %lld\n", static_cast<long long>(firstPeak), static_cast<long long>(held),
                static_cast<long long>(refreshPeak), static_cast<long long>(list.size()), static_cast<long long>(heapPeak),
                static_cast<long long>(heapHeld));
}

void peakMemory(int runs)
{
    constexpr int feedCount = 100;
    const double xmlBytes = double(FeedGenerator::generate(FeedGenerator::Format::Rss20, 2048 * 1024).size()) * feedCount;
    constexpr double mb = 1024.0 * 1024.0;
    std::vector<double> firstPeaks, refreshPeaks, held, heapPeaks, heapHeld;
    long long articles = 0;
    for (int run = 0; run < runs; ++run) {
        QProcess child; // a fresh process each run: the allocator keeps what a run freed
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("1"), QStringLiteral("memory-once")});
        child.waitForFinished(300'000);
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        if (fields.size() < 6)
            continue;
        heapPeaks.push_back(fields[4].toDouble());
        heapHeld.push_back(fields[5].toDouble());
        firstPeaks.push_back(fields[0].toDouble());
        held.push_back(fields[1].toDouble());
        refreshPeaks.push_back(fields[2].toDouble());
        articles = fields[3].toLongLong();
    }
    if (firstPeaks.empty())
        return;
    std::printf("memory: %d feeds of 2 MB, %.0f MB of XML, %lld articles; resident memory above the start\n", feedCount,
                xmlBytes / mb, articles);
    std::printf("  first fetch: peak median %.0f MB (%.2f x the XML), min %.0f, max %.0f MB over %d runs; "
                "the result then holds %.0f MB (%.2f x)\n", median(firstPeaks) / mb, median(firstPeaks) / xmlBytes,
                *std::min_element(firstPeaks.begin(), firstPeaks.end()) / mb,
                *std::max_element(firstPeaks.begin(), firstPeaks.end()) / mb, int(firstPeaks.size()), median(held) / mb,
                median(held) / xmlBytes);
    std::printf("  in use by the program (sampled every 10 ms): peak median %.0f MB (%.2f x), the result %.0f MB (%.2f x);"
                " the rest is free memory the allocator keeps\n", median(heapPeaks) / mb, median(heapPeaks) / xmlBytes,
                median(heapHeld) / mb, median(heapHeld) / xmlBytes);
    std::printf("  refresh beside the list it replaces: peak median %.0f MB (%.2f x)\n", median(refreshPeaks) / mb,
                median(refreshPeaks) / xmlBytes);
    std::printf("  target: peak of the first fetch < 2.5 x the XML\n");
}

} // namespace

// With BENCH_VERBOSE set, names every event on the main thread that takes over 10 ms.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_verbose || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const int type = event->type();
        const char *name = receiver->metaObject()->className();
        const bool result = QApplication::notify(receiver, event);
        if (const double ms = double(clock.nsecsElapsed()) / 1e6; ms > 10)
            std::printf("    event %d to %s took %.1f ms\n", type, name, ms);
        return result;
    }

private:
    bool m_verbose = qEnvironmentVariableIsSet("BENCH_VERBOSE");
};

int main(int argc, char **argv)
{
    if (argc > 6 && QByteArray(argv[2]) == "serve") {
        QCoreApplication app(argc, argv);
        return serveUntilStdinCloses(atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), QByteArray(argv[6]) == "one");
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    if (const int pool = qEnvironmentVariableIntValue("BENCH_POOL_THREADS"); pool > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(pool);
    Platform::RequestPolicy policy; // the shipped policy
    Platform::setRequestPolicy(policy);
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (only.isEmpty() || only == QLatin1String("fetchall"))
        fetchAllWallTime(runs);
    if (only.isEmpty() || only == QLatin1String("stall"))
        uiThreadStall(runs);
    if (only.isEmpty() || only == QLatin1String("onehost"))
        oneHost(std::min(runs, 2));
    if (only.isEmpty() || only == QLatin1String("listed"))
        listedAndReplaced(runs);
    if (only.isEmpty() || only == QLatin1String("memory"))
        peakMemory(runs);
    if (only == QLatin1String("memory-once"))
        peakMemoryOnce();
    return 0;
}
