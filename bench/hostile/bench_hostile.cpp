// Time and peak memory of parsing the hostile documents of HostileFeeds.h, one
// per process so each peak stands alone. Run under a memory limit: a parser
// that does not bound what it holds can take gigabytes.
//
//   build/bench/hostile/bench_hostile write DIR     writes extensions.xml, links.xml, items.xml
//   (ulimit -v 6291456; build/bench/hostile/bench_hostile load DIR/links.xml)
//
// `load` runs SyndicationFeed::Load and then CreateArticle for every entry, as a
// refresh does, and prints the time, the entries, links and extension elements
// kept, and the peak resident size of the process.
//
// scripts in this folder: refresh.sh measures the program's background refresh
// over the same documents served from 127.0.0.1.

#include "HostileFeeds.h"

#include "feeds/FeedService.h"
#include "platform/syndication/SyndicationFeed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <sys/resource.h>

using namespace Tolvane;

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int write(const QString &dir)
{
    const std::pair<const char *, QByteArray (*)(qsizetype)> documents[] = {
        {"extensions.xml", Bench::Hostile::extensionFlood},
        {"links.xml", Bench::Hostile::linkFlood},
        {"items.xml", Bench::Hostile::itemFlood},
    };
    for (const auto &[name, make] : documents) {
        QFile file(dir + u'/' + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(make(Bench::Hostile::FullSize)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}

int load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    QByteArray bytes = file.readAll();
    const long before = peakKiB();
    QElapsedTimer timer;
    timer.start();
    qsizetype items = 0, links = 0, extensions = 0;
    {
        const Platform::SyndicationFeed feed
            = Platform::SyndicationFeed::Load(std::exchange(bytes, {}), QUrl(QStringLiteral("http://127.0.0.1/feed")));
        QList<Models::ArticlePtr> articles;
        for (const Platform::SyndicationItem &item : feed.Items) {
            articles.append(Services::FeedService::CreateArticle(item, QStringLiteral("feed")));
            links += item.Links.size();
            extensions += item.ElementExtensions.size();
        }
        items = feed.Items.size();
    }
    std::printf("%s: %lld ms, %lld entries, %lld links, %lld extension elements, peak %ld MiB (%ld MiB before parsing)\n",
                qPrintable(path), static_cast<long long>(timer.elapsed()), static_cast<long long>(items),
                static_cast<long long>(links), static_cast<long long>(extensions), peakKiB() / 1024, before / 1024);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == u"write")
        return write(args[2]);
    if (args.size() == 3 && args[1] == u"load")
        return load(args[2]);
    std::fprintf(stderr, "usage: bench_hostile write DIR | load FILE\n");
    return 2;
}
