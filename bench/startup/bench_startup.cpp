// Measures how long Tolvane takes from process start to the first frame that
// paints the article list with rows, with 20 followed feeds served from
// 127.0.0.1, and the memory of its whole process tree (PSS) before and after the
// reader is first opened.
//
// The program runs as a child process (this binary with --child, which starts the
// application exactly as the tolvane program does, plus a watch on the article
// list's paint events that only this benchmark installs), so the time includes
// loading the process, the Qt application object, the window, the page, fetching
// and painting. It runs on an X server: Xvfb on display :94, started here when it
// is installed, else the offscreen platform, which the output then names.
// QT_QPA_PLATFORM set by the caller is used as it is.
//
// TOLVANE_BENCH_PSS_DETAIL=1 adds where the program's PSS lies before the reader,
// by mapping.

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
#include <QFileInfo>
#include <QListView>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace Tolvane;

namespace {

constexpr int FeedCount = 20;
constexpr int ItemsPerFeed = 25;
const QString XDisplay = QStringLiteral(":94");

// Proportional set size of one process in kB, from the kernel's summary; shared
// pages count once across all processes that map them.
qint64 pssKiB(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The process and every descendant (the web view's helpers are children and
// grandchildren of the program).
QList<qint64> processTree(qint64 root)
{
    QHash<qint64, qint64> parentOf;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        bool ok = false;
        const qint64 id = pid.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        parentOf.insert(id, fields.value(1).toLongLong());
    }
    QList<qint64> tree{root};
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        for (qint64 p = it.value(); p > 1; p = parentOf.value(p, 0)) {
            if (p == root) {
                tree.append(it.key());
                break;
            }
        }
    }
    return tree;
}

struct TreePss {
    double totalMB = 0;
    int processes = 0;
};

TreePss treePss(qint64 root)
{
    TreePss pss;
    for (const qint64 pid : processTree(root)) {
        pss.totalMB += pssKiB(pid) * 1024.0 / 1e6;
        ++pss.processes;
    }
    return pss;
}

// The program's PSS by mapping (file, or [heap], [anon] ...), largest first.
void printPssDetail(qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    QHash<QByteArray, qint64> byMapping;
    QByteArray current;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.value(0).contains('-') && words.size() >= 5) {
            current = words.size() >= 6 ? words.mid(5).join(' ') : QByteArray("[anon]");
        } else if (line.startsWith("Pss:")) {
            byMapping[current] += words.value(1).toLongLong();
        }
    }
    QList<std::pair<qint64, QByteArray>> sorted;
    for (auto it = byMapping.cbegin(); it != byMapping.cend(); ++it)
        sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::printf("  PSS of the program before the reader, by mapping:\n");
    for (qsizetype i = 0; i < std::min<qsizetype>(sorted.size(), 25); ++i)
        std::printf("  %8.1f MB  %s\n", sorted.at(i).first * 1024.0 / 1e6, sorted.at(i).second.constData());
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

// In the child: catches the first paint of the article list's viewport once its
// model has rows, and reports when that frame is out (a zero timer runs after the
// paint and the flush to the window system). Then it opens the first article in
// the reader and reports that too. The parent reads the memory at each report.
class FirstRowsPainted : public QObject {
public:
    explicit FirstRowsPainted(QElapsedTimer sinceMain) : QObject(qApp), m_sinceMain(sinceMain) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_seen || event->type() != QEvent::Paint)
            return false;
        auto *list = qobject_cast<QListView *>(watched->parent());
        if (!list || watched != list->viewport() || list->objectName() != QLatin1String("ArticlesList") || !list->model()
            || list->model()->rowCount() == 0)
            return false;
        m_seen = true;
        QTimer::singleShot(0, this, [this, list] { painted(list); });
        return false;
    }

private:
    void painted(QListView *list)
    {
        qApp->removeEventFilter(this);
        std::printf("shown %lld %d\n", m_sinceMain.elapsed(), list->model()->rowCount());
        std::fflush(stdout);
        // Let the first frame settle, then open the first article.
        QTimer::singleShot(500, list, [list] {
            saveScreenshot(list->window(), "list");
            const QRect row = list->visualRect(list->model()->index(0, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        });
        QTimer::singleShot(4000, list, [list] {
            // Found through the stand-in, so this program links the engine no
            // more than tolvane does.
            const auto *reader = list->window()->findChild<Platform::WebView *>();
            saveScreenshot(list->window(), "reader");
            std::printf("reader %d\n", reader && reader->isVisible() && reader->engineView() ? 1 : 0);
            std::fflush(stdout);
            // Time for the parent to read the memory of the whole tree.
            QTimer::singleShot(1500, qApp, [] { QCoreApplication::exit(0); });
        });
    }

    QElapsedTimer m_sinceMain;
    bool m_seen = false;
};

int runChild(int &argc, char **argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    Platform::WebView::prepareApplication();
    Platform::Application::setCommandLine(argc, argv);
    const Platform::ApplicationInitializationCallback callback = [sinceMain](const auto &params) {
        Program::CreateAppCallback(params);
        qApp->installEventFilter(new FirstRowsPainted(sinceMain));
    };
    return Platform::Application::Start(callback);
}

// Where the program is shown: Xvfb on :94 when it is installed (started here, or
// one already listening there), else the offscreen platform.
class TargetDisplay {
public:
    ~TargetDisplay()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            m_xvfb.waitForFinished(3000);
        }
    }

    void setUp()
    {
        if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
            m_description = QStringLiteral("QT_QPA_PLATFORM=%1 as given").arg(qEnvironmentVariable("QT_QPA_PLATFORM"));
            return;
        }
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + XDisplay.mid(1);
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (!QFileInfo::exists(socket) && !xvfb.isEmpty()) {
            m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_xvfb.start(xvfb, {XDisplay, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            QElapsedTimer waited;
            waited.start();
            while (!QFileInfo::exists(socket) && waited.elapsed() < 5000 && m_xvfb.state() != QProcess::NotRunning)
                QThread::msleep(20);
            m_started = m_xvfb.state() != QProcess::NotRunning;
        }
        if (QFileInfo::exists(socket)) {
            m_platform = QStringLiteral("xcb");
            m_description = QStringLiteral("X server %1 (%2)")
                                .arg(XDisplay, m_started ? QStringLiteral("Xvfb started here")
                                                                                   : QStringLiteral("already running"));
        } else {
            m_platform = QStringLiteral("offscreen");
            m_description = xvfb.isEmpty() ? QStringLiteral("OFFSCREEN fallback: Xvfb is not installed")
                                           : QStringLiteral("OFFSCREEN fallback: Xvfb did not start on %1").arg(XDisplay);
        }
    }

    void apply(QProcessEnvironment &env) const
    {
        if (m_platform.isEmpty())
            return;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), m_platform);
        if (m_platform == QLatin1String("xcb"))
            env.insert(QStringLiteral("DISPLAY"), XDisplay);
    }

    const QString &description() const { return m_description; }

private:
    QProcess m_xvfb;
    bool m_started = false;
    QString m_platform;
    QString m_description;
};

struct Run {
    double shownMs = 0;       // process start to the first painted frame with rows, seen from outside
    double shownInsideMs = 0; // main() to that frame
    int rows = 0;
    TreePss before, after;
};

bool runOnce(const QString &self, Testing::TestHttpServer &server, const TargetDisplay &display, bool detail, Run &run)
{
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
    writeFile(home.filePath(QStringLiteral("data/Tolvane/feeds.json")), feeds.toUtf8());
    writeFile(home.filePath(QStringLiteral("config/Tolvane/Tolvane.conf")),
              "[General]\nfeedsSeeded=true\nliveTileEnabled=false\n");
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    // The web view's sandbox refuses to run as root (containers, CI); a normal user keeps it.
    if (::geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    display.apply(env);

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    bool ok = false;
    QByteArray out;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        out += child.readAllStandardOutput();
        while (out.contains('\n')) {
            const qsizetype end = out.indexOf('\n');
            const QList<QByteArray> f = out.left(end).split(' ');
            out.remove(0, end + 1);
            if (f.value(0) == "shown" && run.shownMs == 0) {
                run.shownMs = clock.nsecsElapsed() / 1e6;
                run.shownInsideMs = f.value(1).toDouble();
                run.rows = f.value(2).toInt();
                run.before = treePss(child.processId());
                if (detail)
                    printPssDetail(child.processId());
            } else if (f.value(0) == "reader") {
                run.after = treePss(child.processId());
                ok = f.value(1) == "1";
            }
        }
    });
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    clock.start();
    child.start(self, {QStringLiteral("--child")});
    loop.exec();
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
    }
    return ok && run.rows > 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const bool detail = qEnvironmentVariableIntValue("TOLVANE_BENCH_PSS_DETAIL") != 0;
    Testing::TestHttpServer server;
    for (int i = 0; i < FeedCount; ++i)
        server.route(QStringLiteral("/feed/%1").arg(i),
                     Testing::TestHttpServer::Response::ok(feedDocument(i), "application/rss+xml"));

    TargetDisplay display;
    display.setUp();
    std::printf("display: %s\n", qPrintable(display.description()));
    std::fflush(stdout);

    QList<Run> results;
    for (int i = 0; i < runs; ++i) {
        Run run;
        if (!runOnce(QCoreApplication::applicationFilePath(), server, display, detail && i == 0, run)) {
            std::fprintf(stderr, "run %d: the article list was not painted, or the reader did not open\n", i + 1);
            return 1;
        }
        std::printf("run %d: list painted after %.0f ms (%.0f ms after main), %d rows; PSS %.1f MB before the reader "
                    "(%d processes), %.1f MB after (%d processes)\n",
                    i + 1, run.shownMs, run.shownInsideMs, run.rows, run.before.totalMB, run.before.processes,
                    run.after.totalMB, run.after.processes);
        results.append(run);
    }
    const auto median = [&results](auto value) {
        QList<double> values;
        for (const Run &run : results)
            values.append(value(run));
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    };
    std::printf("median of %lld on %s: %.0f ms to the painted list (target < 500 ms); PSS %.1f MB before the reader "
                "(target < 60 MB), %.1f MB after\n",
                qint64(results.size()), qPrintable(display.description()), median([](const Run &r) { return r.shownMs; }),
                median([](const Run &r) { return r.before.totalMB; }), median([](const Run &r) { return r.after.totalMB; }));
    return 0;
}
