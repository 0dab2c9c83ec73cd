// Measures how long Tolvane takes from process start to the first article list on
// screen, with 20 followed feeds served from 127.0.0.1, and its memory before and
// after the reader is first opened.
//
// The program runs as a child process (this binary with --child, which starts the
// application exactly as the tolvane program does), so the time includes loading
// the process, the Qt application object, the window, the page and fetching.

#include "app/Program.h"
#include "platform/ui/Application.h"
#include "platform/ui/WebView.h"
#include "support/TestHttpServer.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace Tolvane;

namespace {

// 20 feeds of 25 items make 500 articles in all. feedDocument() also uses this number to
// interleave the dates of the feeds.
constexpr int FeedCount = 20;
constexpr int ItemsPerFeed = 25;

// Resident memory of a process in MiB (VmRSS).
double rssMiB(const QString &pid)
{
    // Reads the Linux /proc file system. A process that has ended, or whose file cannot be read,
    // counts as 0.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // Cuts the number out of a line such as "VmRSS:   123456 kB"; the kernel gives KiB, so
        // 123456 / 1024 is about 120.6 MiB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The helper processes of the web view are children (and grandchildren) of ours.
double descendantsRssMiB(qint64 root)
{
    // First collects the parent of each process, then climbs from each one towards root. The total
    // is a sum of resident sizes, so memory shared between the helpers is counted once per helper.
    QHash<qint64, qint64> parentOf;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        bool ok = false;
        const qint64 id = pid.toLongLong(&ok);
        // /proc also has folders that are not processes; their names are not numbers.
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this point, so a failed open just skips it.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The line reads "pid (name) state parent ...", and the name may itself contain spaces and
        // brackets. Cutting after the last ')' and the space behind it makes the split reliable:
        // "42 (a b) S 7" leaves "S 7", where field 1 is the parent, 7.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        parentOf.insert(id, fields.value(1).toLongLong());
    }
    double total = 0;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        // Starts at the parent, so root itself is not included. With root 10 and the chain 30, 20,
        // 10, both 30 and 20 are added. The climb ends at process 1 or at 0, the value for a
        // parent that is not in the map.
        for (qint64 p = it.value(); p > 1; p = parentOf.value(p, 0)) {
            if (p == root) {
                total += rssMiB(QString::number(it.key()));
                break;
            }
        }
    }
    return total;
}

// One RSS document for the given feed number. main builds them once before the first run, so all
// runs are served the same documents.
QByteArray feedDocument(int feed)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>";
    xml += "<title>Loopback feed " + QByteArray::number(feed) + "</title><link>http://127.0.0.1/</link>";
    const QDateTime base = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < ItemsPerFeed; ++i) {
        const QByteArray n = QByteArray::number(feed) + "-" + QByteArray::number(i);
        xml += "<item><title>Article " + n + " about something worth reading</title>";
        xml += "<link>http://127.0.0.1/article/" + n + "</link>";
        // Spreads the feeds evenly over time: item 2 of feed 3 is 2 x 20 + 3 = 43 minutes old, and
        // no two articles get the same offset. Sorted by date, the articles of the feeds
        // alternate.
        xml += "<pubDate>" + base.addSecs(-60 * (i * FeedCount + feed)).toString(Qt::RFC2822Date).toUtf8() + "</pubDate>";
        xml += "<description><![CDATA[<p>" + QByteArray("A paragraph of summary text for the list. ").repeated(6)
               + "</p><p>" + QByteArray("More body text that the reader shows. ").repeated(20) + "</p>]]></description>";
        xml += "</item>";
    }
    xml += "</channel></rss>";
    return xml;
}

// Creates the missing folders and replaces an existing file. A file that cannot be opened ends the
// whole benchmark, since a run without its prepared files would measure something else.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

// With TOLVANE_BENCH_SCREENSHOTS=<folder>, the child saves what the window shows.
void saveScreenshot(QWidget *window, const char *name)
{
    // Without the variable this does nothing, and no time goes into grabbing the window.
    const QString folder = qEnvironmentVariable("TOLVANE_BENCH_SCREENSHOTS");
    if (!folder.isEmpty())
        window->grab().save(folder + QStringLiteral("/%1.png").arg(QString::fromLatin1(name)));
}

// In the child: watches the window until the article list shows rows, then opens
// the first article in the reader, and reports both moments on stdout.
void watchForArticles(QElapsedTimer sinceMain)
{
    // Owned by the application object, which therefore has to exist when this function is called.
    auto *poll = new QTimer(qApp);
    // Also the resolution of the result: the list may have been filled up to about 2 ms before a
    // tick notices it.
    poll->setInterval(2);
    // Shared with the lambda: 0 while waiting, 1 once the list has been reported, so the report
    // happens only once.
    auto state = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, state, sinceMain] {
        QListView *list = nullptr;
        // Looked up again on each tick, because the window may not exist yet on the first ones.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<QMainWindow *>(top); window && window->isVisible())
                list = window->findChild<QListView *>(QStringLiteral("ArticlesList"));
        }
        // An empty or hidden list is not yet what the user waits for, so polling goes on until
        // rows are there.
        if (!list || !list->model() || !list->isVisible() || list->model()->rowCount() == 0)
            return;
        const QString pid = QString::number(QCoreApplication::applicationPid());
        if (*state == 0) {
            *state = 1;
            // Part of a small line protocol that runOnce() parses by position: "shown",
            // milliseconds, rows, MiB. The flush matters because stdout is a pipe here and would
            // be buffered, making the time seen by the parent too late.
            std::printf("shown %lld %d %.1f\n", sinceMain.elapsed(), list->model()->rowCount(), rssMiB(pid));
            std::fflush(stdout);
            // Let the first frame settle, then open the first article.
            QTimer::singleShot(500, list, [list] {
                saveScreenshot(list->window(), "list");
                const QRect row = list->visualRect(list->model()->index(0, 0));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
            });
            // Counted from the same moment as the click above, so the reader has 3.5 s to open.
            // Both timers have the list as context and do not fire if it is destroyed first.
            QTimer::singleShot(4000, list, [list, pid] {
                const auto *reader = list->window()->findChild<QWebEngineView *>();
                saveScreenshot(list->window(), "reader");
                // The second protocol line: own memory, memory of the helpers, and 1 or 0 for a
                // visible reader. The parent judges the run by that last field.
                std::printf("reader %.1f %.1f %d\n", rssMiB(pid), descendantsRssMiB(pid.toLongLong()),
                            reader && reader->isVisible() ? 1 : 0);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
            poll->stop();
        }
    });
    poll->start();
}

int runChild(int &argc, char **argv)
{
    // Started first, so that the preparation of the web view and the application falls within the
    // measured time.
    QElapsedTimer sinceMain;
    sinceMain.start();
    Platform::WebView::prepareApplication();
    Platform::Application::setCommandLine(argc, argv);
    // Captures the timer by value; the copy keeps the original starting point. The watcher comes
    // after CreateAppCallback, as it needs the application to be set up.
    const Platform::ApplicationInitializationCallback callback = [sinceMain](const auto &params) {
        Program::CreateAppCallback(params);
        watchForArticles(sinceMain);
    };
    return Platform::Application::Start(callback);
}

// Figures of one run, memory in MiB. shownMs doubles as a flag: 0 means that the child has not
// reported its list yet.
struct Run {
    double shownMs = 0;      // process start to the list on screen, seen from outside
    double shownInsideMs = 0; // main() to the list on screen
    int rows = 0;
    // rssBefore is taken when the list is first seen. The other two are read together about 4 s
    // later, after the click on the first article.
    double rssBefore = 0, rssAfter = 0, helpersAfter = 0;
};

// Prepares a home folder, starts the child with it and fills run from what the child prints.
// Returns true only if the child reported a visible reader; a list without a reader is a failure
// too.
bool runOnce(const QString &self, Testing::TestHttpServer &server, Run &run)
{
    // A new folder for each run, deleted on return, so settings and caches of one run do not speed
    // up the next, and the user's own files are not touched.
    QTemporaryDir home;
    QString feeds = QStringLiteral("[");
    for (int i = 0; i < FeedCount; ++i) {
        if (i)
            feeds += QLatin1Char(',');
        feeds += QStringLiteral("{\"IconUrl\":\"\",\"Title\":\"Loopback feed %1\",\"Url\":\"%2\"}")
                     .arg(i)
                     .arg(server.url(QStringLiteral("/feed/%1").arg(i)).toString());
    }
    feeds += QLatin1Char(']');
    // This path and the next follow XDG_DATA_HOME and XDG_CONFIG_HOME as set below; the folders
    // must change together.
    writeFile(home.filePath(QStringLiteral("data/Tolvane/feeds.json")), feeds.toUtf8());
    writeFile(home.filePath(QStringLiteral("config/Tolvane/Tolvane.conf")),
              "[General]\nfeedsSeeded=true\nliveTileEnabled=false\n");
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    // XDG_RUNTIME_DIR must be accessible to its owner alone, and Qt checks for that.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Starts from the environment of the caller, then redirects the home and the XDG folders into
    // the temporary one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    // The web view's sandbox refuses to run as root (containers, CI); a normal user keeps it.
    if (::geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // A platform set by the caller wins, so the benchmark can also run on a real display.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess child;
    child.setProcessEnvironment(env);
    // Messages on stderr go straight to the terminal, while stdout remains a pipe for the protocol
    // lines.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    bool ok = false;
    QByteArray out;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        out += child.readAllStandardOutput();
        // Splits all output received so far on each read, so a "shown" line turns up again when
        // the "reader" line arrives. The test for shownMs == 0 keeps the time of its first
        // appearance.
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.value(0) == "shown" && run.shownMs == 0) {
                // Read when the line arrives, so it includes starting the process, which
                // shownInsideMs cannot see.
                run.shownMs = clock.nsecsElapsed() / 1e6;
                run.shownInsideMs = f.value(1).toDouble();
                run.rows = f.value(2).toInt();
                run.rssBefore = f.value(3).toDouble();
            } else if (f.value(0) == "reader" && f.size() >= 4) {
                run.rssAfter = f.value(1).toDouble();
                run.helpersAfter = f.value(2).toDouble();
                ok = f.value(3) == "1";
            }
        }
    });
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    // Gives up after a minute. This also ends the wait when the child could not be started, as
    // finished is not emitted then. With the loop as context, the timer goes away together with
    // it.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // Started just before the child, so that creating the process is measured.
    clock.start();
    child.start(self, {QStringLiteral("--child")});
    loop.exec();
    // Still running after the time limit: kill it, then wait until it is gone before the QProcess
    // object is destroyed.
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Decided before the QCoreApplication below is created, because the child sets up an
    // application of its own and a process can have only one.
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);

    QCoreApplication app(argc, argv);
    // An argument that is not a number becomes 0 and is raised to 1, so there is always a median
    // run.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    Testing::TestHttpServer server;
    for (int i = 0; i < FeedCount; ++i)
        server.route(QStringLiteral("/feed/%1").arg(i),
                     Testing::TestHttpServer::Response::ok(feedDocument(i), "application/rss+xml"));

    QList<Run> results;
    for (int i = 0; i < runs; ++i) {
        Run run;
        // The path of this very binary, which runs again with --child. The first failed run ends
        // the benchmark with exit code 1.
        if (!runOnce(QCoreApplication::applicationFilePath(), server, run)) {
            std::fprintf(stderr, "run %d: the article list did not show, or the reader did not open\n", i + 1);
            return 1;
        }
        std::printf("run %d: list shown after %.0f ms (%.0f ms after main), %d rows; RSS %.1f MiB before the reader, "
                    "%.1f MiB after (+ %.1f MiB in web helper processes)\n",
                    i + 1, run.shownMs, run.shownInsideMs, run.rows, run.rssBefore, run.rssAfter, run.helpersAfter);
        results.append(run);
    }
    // Sorts whole runs by time, so the memory figures printed below belong to the same run as the
    // median time and are not medians themselves. Of 5 runs index 2 is taken; of 4 it is the
    // slower of the middle two.
    std::sort(results.begin(), results.end(), [](const Run &a, const Run &b) { return a.shownMs < b.shownMs; });
    const Run &median = results.at(results.size() / 2);
    std::printf("median: %.0f ms to the article list (target < 1000 ms); RSS %.1f MiB before the reader "
                "(target < 120 MiB), %.1f MiB after (+ %.1f MiB helpers)\n",
                median.shownMs, median.rssBefore, median.rssAfter, median.helpersAfter);
    return 0;
}
