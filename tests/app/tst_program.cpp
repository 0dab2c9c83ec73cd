/*
 * Starts the built program as child processes and judges it from outside: by exit code, by what it
 * prints, by the socket of the running instance and by the tile file in its data folder. init
 * makes a fresh home before each row of test data, and cleanup ends the processes listed in
 * running before it removes that home. The folders given to a child come from home and
 * runtimeOverride at the moment it is started, so a test must set the override first. Tests that
 * need a first instance wait until its socket exists before they start another.
 */
#include "models/Article.h"
#include "platform/Storage.h"
#include "platform/background/BackgroundTasks.h"
#include "platform/ui/SingleInstance.h"
#include "tile/TileService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <unistd.h>

// The real program, started as a user would start it: each test gets a home of
// its own (runtime, config and data folders), so instances of different tests
// never meet.
class TestProgram : public QObject {
    Q_OBJECT
private:
    // Made anew by init and dropped by cleanup. The path helpers below dereference it, so they can
    // be called just between the two.
    std::unique_ptr<QTemporaryDir> home;
    // Everything cleanup has to kill and delete. A test that builds its own QProcess must append
    // it here, or the process would live on after its home is removed, until the test object
    // itself goes.
    QList<QProcess *> running;

    // Set by a test to run the program with another runtime folder.
    QString runtimeOverride;

    // The override replaces the whole path, while an empty one means the plain folder under home.
    // environment and socketPath both ask here, so the child and the test agree on the folder.
    QString runtimeDir() const
    {
        return runtimeOverride.isEmpty() ? home->filePath(QStringLiteral("runtime")) : runtimeOverride;
    }
    // The first part must match XDG_DATA_HOME in environment, since files written here are meant
    // to be found by the child.
    QString dataDir() const { return home->filePath(QStringLiteral("data/Tolvane")); }
    QString tilePath() const { return dataDir() + QStringLiteral("/tile.xml"); }
    // Asks the function under test for the name instead of building it, because with a very long
    // runtime folder the socket need not lie inside that folder.
    QString socketPath() const { return Tolvane::Platform::SingleInstance::serverNameFor(runtimeDir()); }

    // Begins with the environment of the test run, so variables set on the machine reach the child
    // unless they are replaced here or removed by the test.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home->path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home->filePath(QStringLiteral("cache")));
        // Debug messages of this logging category are switched on for the child, as several tests
        // wait for lines about launches on its standard error.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tolvane.platform.instance.debug=true"));
        return env;
    }

    // Creates missing parent folders and replaces an existing file. The file is closed on return,
    // so a process started afterwards sees all the bytes. A failed QVERIFY marks the test as
    // failed but returns from this helper alone, not from its caller.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Returns without waiting for the program to be up; callers wait for the socket or for the end
    // of the process. The process belongs to running, so a caller must not delete it.
    QProcess *start(const QStringList &arguments)
    {
        auto *process = new QProcess(this);
        process->setProcessEnvironment(environment());
        process->start(QStringLiteral(TOLVANE_BINARY), arguments);
        running.append(process);
        return process;
    }

    // False on a timeout and also after a crash, so an exit code read afterwards comes from a
    // normal end. Ask once per process: waitForFinished also returns false for one already known
    // to have finished.
    static bool finishes(QProcess *process, int timeoutMs = 20000)
    {
        return process->waitForFinished(timeoutMs) && process->exitStatus() == QProcess::NormalExit;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        QVERIFY(QDir().mkpath(runtimeDir()));
        // Owner access alone (0700) is what the XDG rules demand of a runtime folder; mkpath would
        // leave the mode to the umask.
        QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Nothing followed and nothing to seed, no background task: the page
        // stays off the network.
        writeFile(dataDir() + QStringLiteral("/feeds.json"), "[]");
        writeFile(home->filePath(QStringLiteral("config/Tolvane/Tolvane.conf")),
                  "[General]\nfeedsSeeded=true\nliveTileEnabled=false\n");
    }

    // Runs after each row, also after a failed or skipped one. Processes go first, so that none
    // still writes into the home while it is deleted.
    void cleanup()
    {
        for (QProcess *process : std::as_const(running)) {
            if (process->state() != QProcess::NotRunning) {
                // kill just sends the signal; the wait makes sure that the process is gone before
                // the object and the folders are.
                process->kill();
                process->waitForFinished(5000);
            }
            delete process;
        }
        // The pointers are dangling by now, and the next row must start with an empty list.
        running.clear();
        runtimeOverride.clear();
        home.reset();
    }

    void secondStartHandsItsLaunchToTheFirst_data()
    {
        QTest::addColumn<int>("runtimeLength");
        // 0 keeps the folder made by init; a larger number is the length the test builds the path
        // up to.
        QTest::newRow("runtime folder") << 0;
        // Longer than a socket address holds: the hand-over must still work
        // rather than leave two windows running.
        QTest::newRow("runtime folder too long for a socket") << 220;
    }

    void secondStartHandsItsLaunchToTheFirst()
    {
        QFETCH(int, runtimeLength);
        if (runtimeLength > 0) {
            QString deep = home->filePath(QStringLiteral("runtime"));
            // Each pass adds 28 characters. A start of 40 grows to 208 after six passes, still
            // below 220, and ends at 236 after the seventh.
            while (deep.size() < runtimeLength)
                deep += QStringLiteral("/a-folder-of-a-deep-checkout");
            QVERIFY(QDir().mkpath(deep));
            QFile::setPermissions(deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            // Set before the first start: from here on both children and socketPath use the deep
            // folder.
            runtimeOverride = deep;
            // Proves that the row tests what it says: a socket placed directly in this folder
            // would have too long a path, counted in encoded bytes.
            QVERIFY(QFile::encodeName(deep + QStringLiteral("/tolvane-instance")).size()
                    > Tolvane::Platform::SingleInstance::MaxSocketPath);
        }
        QProcess *first = start({QStringLiteral("first")});
        // Without this wait the second process could come up before the first one listens, and
        // then there would be nobody to hand over to.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath()), 20000);

        QProcess *second = start({QStringLiteral("hello"), QStringLiteral("world")});
        QVERIFY(finishes(second));
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(second->readAllStandardError().contains("launch handed over to the running instance"));

        QByteArray firstLog;
        // Each read empties the pipe and a line may arrive in pieces, so the text is collected
        // over the retries. The two arguments of the second start arrive joined by a blank.
        QTRY_VERIFY_WITH_TIMEOUT((firstLog += first->readAllStandardError()).contains("launch received: hello world"),
                                 10000);
        QCOMPARE(first->state(), QProcess::Running);
    }

    void rootStartSaysOnceThatTheWebEngineRunsWithoutItsSandbox_data()
    {
        QTest::addColumn<bool>("variableGiven");
        QTest::newRow("variable not given") << false;
        QTest::newRow("variable given") << true;
    }

    void rootStartSaysOnceThatTheWebEngineRunsWithoutItsSandbox()
    {
        QFETCH(bool, variableGiven);
        if (::geteuid() != 0)
            QSKIP("only a start by root runs the engine without its sandbox");
        auto *process = new QProcess(this);
        QProcessEnvironment env = environment();
        // The inherited environment may already hold the variable, which would turn the first row
        // into the second.
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        if (variableGiven)
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        process->setProcessEnvironment(env);
        running.append(process);
        process->start(QStringLiteral(TOLVANE_BINARY), {});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath()), 20000);
        QCOMPARE(process->state(), QProcess::Running);
        // The pipe may hand the line over only after the socket is there.
        QByteArray log;
        const auto said = [&] {
            log += process->readAllStandardError();
            return log.contains("without the web engine's sandbox");
        };
        // The absence of a line cannot be waited for, so that row gives it a fixed 300 ms to turn
        // up. The other row goes on as soon as the line is there.
        if (variableGiven)
            QTest::qWait(300);
        else
            QTRY_VERIFY_WITH_TIMEOUT(said(), 10000);
        (void)said();
        // Counting, rather than searching, also catches a line that is printed twice.
        QCOMPARE(log.count("without the web engine's sandbox"), variableGiven ? 0 : 1);
    }

    void startAfterACrashTakesOverTheStaleSocket()
    {
        QProcess *crashed = start({});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath()), 20000);
        // A killed process gets no chance to tidy up, which is what leaves the socket file for the
        // next start.
        crashed->kill();
        QVERIFY(crashed->waitForFinished(5000));
        QVERIFY(QFileInfo::exists(socketPath())); // left behind

        QProcess *next = start({});
        // It must become the running instance rather than hand over to nobody.
        const auto listening = [this] {
            // The stale file makes the existence check used elsewhere worthless here, so a real
            // connection is tried. A probe sends nothing and closes when it goes out of scope.
            QLocalSocket probe;
            probe.connectToServer(socketPath());
            return probe.waitForConnected(200);
        };
        QTRY_VERIFY_WITH_TIMEOUT(listening(), 20000);
        QCOMPARE(next->state(), QProcess::Running);

        // Accepting a connection is not yet serving: a third start must be able to hand its launch
        // to the process that took over.
        QProcess *later = start({QStringLiteral("later")});
        QVERIFY(finishes(later));
        QCOMPARE(later->exitCode(), 0);
        QByteArray nextLog;
        QTRY_VERIFY_WITH_TIMEOUT((nextLog += next->readAllStandardError()).contains("launch received: later"), 10000);
    }

    void tilePrintsItsHeadline_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("damagedTile");
        QTest::addColumn<QByteArray>("expected");
        // The output is the feed title, a dash, the article title and a line end, with the
        // ampersand as plain text and not as an XML entity.
        QTest::newRow("headline") << QStringLiteral("Storm closes the harbour & the bridge") << QByteArray()
                                  << QByteArray("Harbour News — Storm closes the harbour & the bridge\n");
        QTest::newRow("clear tile") << QString() << QByteArray() << QByteArray();
        // Cut off in the middle of a tag. The program must still exit with 0 and print nothing.
        QTest::newRow("damaged tile") << QString() << QByteArray("<tile><visual><binding") << QByteArray();
    }

    void tilePrintsItsHeadline()
    {
        QFETCH(QString, title);
        QFETCH(QByteArray, damagedTile);
        QFETCH(QByteArray, expected);
        // The test process writes this file itself, with the local folder pointed at the data
        // folder of the child. The setting lives on a shared object and is cleared again so that
        // it does not reach into later rows. An empty title skips this and leaves no tile file.
        if (!title.isEmpty()) {
            // Written as the live tile writes it.
            Tolvane::Platform::ApplicationData::Current().setLocalFolderPath(dataDir());
            auto article = std::make_shared<Tolvane::Models::Article>();
            article->SetTitle(title);
            article->SetFeedTitle(QStringLiteral("Harbour News"));
            Tolvane::Services::TileService::UpdateTile(article);
            Tolvane::Platform::ApplicationData::Current().setLocalFolderPath({});
            QVERIFY(QFileInfo::exists(tilePath()));
        }
        if (!damagedTile.isEmpty())
            writeFile(tilePath(), damagedTile);

        // Without the test's sandbox variable: the tile starts no web engine, so a
        // start by root has nothing to say about its sandbox.
        auto *process = new QProcess(this);
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        process->setProcessEnvironment(env);
        running.append(process);
        process->start(QStringLiteral(TOLVANE_BINARY), {QStringLiteral("--tile")});
        QVERIFY(finishes(process));
        QCOMPARE(process->exitCode(), 0);
        QCOMPARE(process->readAllStandardOutput(), expected);
        QVERIFY(!process->readAllStandardError().contains("sandbox"));
        // Printing the tile must leave no instance socket behind.
        QVERIFY(!QFileInfo::exists(socketPath()));
    }

    void backgroundTaskRunsOnlyForItsRegistration_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("registered") << true << true;
        QTest::newRow("not registered") << false << false;
    }

    void backgroundTaskRunsOnlyForItsRegistration()
    {
        QFETCH(bool, registered);
        QFETCH(bool, refreshed);
        namespace Tasks = Tolvane::Platform::BackgroundTasks;
        const QString name = QStringLiteral("Tolvane.LiveTileUpdate");
        if (registered) {
            // As a registration leaves them; no condition, so the run does not
            // depend on this machine's network.
            const QString units = home->filePath(QStringLiteral("config/systemd/user/"));
            const QString base = Tasks::unitBaseName(name);
            // The files are merely written and systemd is not involved; the test itself starts the
            // task below.
            writeFile(units + base + QStringLiteral(".service"),
                      Tasks::serviceUnitText(name, QStringLiteral(TOLVANE_BINARY), {}).toUtf8());
            writeFile(units + base + QStringLiteral(".timer"),
                      Tasks::timerUnitText(name, Tolvane::Platform::TimeTrigger(15, false), {}).toUtf8());
        }
        // With the live tile off, a refresh clears the tile without any download.
        writeFile(tilePath(), "<tile/>");

        QProcess *process = start({QStringLiteral("--background-task=") + name});
        QVERIFY(finishes(process));
        QCOMPARE(process->exitCode(), 0);
        // The tile file is the witness of a refresh. When registered it has been removed, so the
        // left side is true; otherwise it is still there and the left side is false.
        QCOMPARE(!QFileInfo::exists(tilePath()), refreshed);
        QVERIFY(!QFileInfo::exists(socketPath()));
    }

    void backgroundTaskOfAnotherNameEndsAtOnce()
    {
        QProcess *process = start({QStringLiteral("--background-task=Other.Task")});
        QVERIFY(finishes(process));
        QCOMPARE(process->exitCode(), 0);
        // No window, so no instance either.
        QVERIFY(!QFileInfo::exists(socketPath()));
    }
};

// A core application is enough for the test itself, as windows belong to the child processes.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
