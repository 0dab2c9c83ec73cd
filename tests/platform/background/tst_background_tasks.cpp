/*
 * Checks how background tasks become systemd user units: the text of the timer and service files,
 * the systemctl commands that follow, and the way registrations are listed and removed.
 * Registering and unregistering change the files before the call returns, while the commands run
 * later in a queue, so tests read files at once but wait before they compare finished command
 * lists. A fake runner records the commands and plays back chosen answers, and the unit folder is
 * a temporary one. A few tests start real programs to check the process runner and to let systemd
 * read the units. The last test feeds routing table text to the check for a default route.
 */
#include "support/FakeCommandRunner.h"

#include "platform/Error.h"
#include "platform/Storage.h"
#include "platform/background/BackgroundTasks.h"
#include "platform/background/CommandRunner.h"
#include "platform/background/Connectivity.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Tolvane;
using namespace Tolvane::Platform;
using Testing::FakeCommandRunner;

namespace {
// The three names belong together: a unit is named "tolvane-", then the escaped task name, then
// the suffix. This task name has nothing to escape, since a dot inside a name stays as it is.
const QString Name = QStringLiteral("Tolvane.LiveTileUpdate");
const QString Timer = QStringLiteral("tolvane-Tolvane.LiveTileUpdate.timer");
const QString Service = QStringLiteral("tolvane-Tolvane.LiveTileUpdate.service");

// A file that cannot be opened gives "<missing>", so a failed comparison tells an absent unit from
// an empty one.
QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

// Builds a command in the form the fake runner records it, the program first and then its
// arguments. The pointers need to live only for the call, because each text is copied into a
// QString; that is why callers may pass constData() of a temporary.
QStringList systemctl(std::initializer_list<const char *> args)
{
    QStringList list{QStringLiteral("systemctl")};
    for (const char *a : args)
        list.append(QString::fromUtf8(a));
    return list;
}

// Returns as soon as Register does, with the unit files written but the systemctl commands
// possibly still waiting; a test that needs those waits for AppliedAsync. The condition is the
// same for all callers and accounts for the X-Tolvane-Conditions line in Header.
BackgroundTaskRegistration registerTask(const QString &name, quint32 minutes, bool oneShot = false)
{
    BackgroundTaskBuilder builder;
    builder.SetName(name);
    builder.SetTrigger(TimeTrigger(minutes, oneShot));
    builder.AddCondition(SystemCondition(SystemConditionType::InternetAvailable));
    return builder.Register();
}

// Both units start with this same text, and the tests append the sections that differ. The two
// X-Tolvane lines keep the task name and its conditions in the file. The comparison is exact, so a
// changed blank line or a changed order of keys fails it.
const QString Header = QStringLiteral(
    "# Background task of Tolvane. The application writes and removes this file.\n"
    "[Unit]\n"
    "Description=Tolvane background task Tolvane.LiveTileUpdate\n"
    "X-Tolvane-TaskName=Tolvane.LiveTileUpdate\n"
    "X-Tolvane-Conditions=InternetAvailable\n");
} // namespace

// Qt Test runs init before and cleanup after each test function, and again for each data row. The
// unit folder, the executable path and the command runner are set for the whole process, so they
// have to be set anew each time or one test would see what another left.
class TestBackgroundTasks : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> units;
    // Shared with the code under test through setCommandRunner. The test keeps its own pointer to
    // read the recorded commands and to change the answers or the delay while a test runs.
    std::shared_ptr<FakeCommandRunner> runner;

    QString unitPath(const QString &name) const { return units->path() + QLatin1Char('/') + name; }

private Q_SLOTS:
    void init()
    {
        units = std::make_unique<QTemporaryDir>();
        // The temporary folder exists, but systemd/user below it does not. Registering has to
        // create it, and listing the tasks has to cope with its absence.
        BackgroundTasks::setUnitFolder(units->path() + QStringLiteral("/systemd/user"));
        BackgroundTasks::setExecutablePath(QStringLiteral("/opt/Tolvane/bin/tolvane"));
        runner = std::make_shared<FakeCommandRunner>();
        setCommandRunner(runner);
    }
    void cleanup()
    {
        // Some tests end with commands still queued, such as oneShotTimerFiresOnce. They must
        // finish while the fake runner is in place, so this wait comes before the runner, the
        // folder and the path are reset.
        Testing::wait(BackgroundTasks::whenIdleAsync());
        setCommandRunner(nullptr);
        BackgroundTasks::setUnitFolder({});
        BackgroundTasks::setExecutablePath({});
    }

    void registerWritesBothUnitsAndEnablesTheTimer()
    {
        const auto registration = registerTask(Name, 30);
        Testing::wait(registration.AppliedAsync());

        const QString folder = BackgroundTasks::unitFolder() + QLatin1Char('/');
        // OnActiveSec counts from the start of the timer and gives the first run; OnUnitActiveSec
        // counts from the last start of the service and gives the repeats. A period of 30 minutes
        // therefore appears twice.
        QCOMPARE(fileText(folder + Timer), Header + QStringLiteral("\n[Timer]\n"
                                                                   "OnActiveSec=30min\n"
                                                                   "OnUnitActiveSec=30min\n"
                                                                   "\n[Install]\n"
                                                                   "WantedBy=timers.target\n"));
        QCOMPARE(fileText(folder + Service),
                 Header + QStringLiteral("\n[Service]\n"
                                         "Type=oneshot\n"
                                         "ExecStart=/opt/Tolvane/bin/tolvane --background-task=Tolvane.LiveTileUpdate\n"));
        // The reload comes first so that the user manager has read the new files when it is told
        // to enable the timer. With --now the timer also starts at once, not just at the next
        // login.
        QCOMPARE(runner->commands, (QList<QStringList>{systemctl({"--user", "daemon-reload"}),
                                                       systemctl({"--user", "enable", "--now", Timer.toUtf8().constData()})}));

        const auto all = BackgroundTaskRegistration::AllTasks();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().Name(), Name);
        // The task id is the unit name without its suffix, and it is also the key in the map that
        // AllTasks returns.
        QCOMPARE(all.first().TaskId(), QStringLiteral("tolvane-Tolvane.LiveTileUpdate"));
        QCOMPARE(all.first().Conditions(), QList<SystemConditionType>{SystemConditionType::InternetAvailable});
        // Pins the number as well as the name, so inserting or reordering enumerators does not go
        // unnoticed.
        QCOMPARE(int(SystemConditionType::InternetAvailable), 3);
    }

    void oneShotTimerFiresOnce()
    {
        // There is no wait here: the timer file can be read as soon as Register has returned.
        registerTask(Name, 15, true);
        const QString text = fileText(BackgroundTasks::unitFolder() + QLatin1Char('/') + Timer);
        QVERIFY(text.contains(QStringLiteral("\nOnActiveSec=15min\n")));
        // Without this key nothing starts the timer again after its first run, and that is the
        // whole difference between a one-shot and a repeating task.
        QVERIFY(!text.contains(QStringLiteral("OnUnitActiveSec")));
    }

    void executablePathIsQuotedForSystemd()
    {
        // Each odd character needs its own treatment in ExecStart: the space calls for quotes, "%"
        // would start a specifier and "$" a variable, so those two are doubled. The task name
        // brings a space and a percent sign into the argument and into the file name too.
        BackgroundTasks::setExecutablePath(QStringLiteral("/home/a b/100%/$HOME/tolvane"));
        registerTask(QStringLiteral("Odd name%"), 15);
        // File names use another escape than ExecStart does: the space becomes \x20 and the
        // percent sign \x25, with the backslashes doubled here for C++ alone.
        const QString text =
            fileText(BackgroundTasks::unitFolder() + QStringLiteral("/tolvane-Odd\\x20name\\x25.service"));
        QVERIFY2(text.contains(QStringLiteral("\nExecStart=\"/home/a b/100%%/$$HOME/tolvane\" "
                                              "\"--background-task=Odd name%%\"\n")),
                 qPrintable(text));
        // Description is plain text and not a command line, so the space needs no quotes, but
        // specifiers are expanded here too and "%" is still doubled.
        QVERIFY(text.contains(QStringLiteral("\nDescription=Tolvane background task Odd name%%\n")));
        // The name must come back as it was registered, not in the escaped form of the files.
        QCOMPARE(BackgroundTaskRegistration::AllTasks().first().Name(), QStringLiteral("Odd name%"));
    }

    // systemd's own reader accepts the units, the awkward executable path included.
    void systemdAcceptsTheUnits()
    {
        // Never skipped: a check that quietly stops running on a fresh machine checks nothing.
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        QVERIFY2(!analyze.isEmpty(), "systemd-analyze is missing; scripts/install-deps installs it (package systemd)");
        QTemporaryDir programs;
        const QString folder = programs.path() + QStringLiteral("/a b/100%");
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + QStringLiteral("/tolvane");
        // systemd-analyze verify also checks that the program in ExecStart exists and can be run,
        // so a real executable has to lie at the awkward path.
        QVERIFY(QFile::copy(QStringLiteral("/bin/true"), program));
        BackgroundTasks::setExecutablePath(program);
        registerTask(Name, 30);
        registerTask(QStringLiteral("Odd name%"), 15, true);

        const QDir units(BackgroundTasks::unitFolder());
        QStringList arguments{QStringLiteral("verify"), QStringLiteral("--man=no")};
        for (const QString &file : units.entryList(QDir::Files))
            arguments.append(units.filePath(file));
        // Two words of the command plus a timer and a service for each of two tasks make 6. A
        // missing unit or a stray file in the folder would change the number.
        QCOMPARE(arguments.size(), 6);
        // Only the analysis uses this real runner. The systemctl commands of the registrations
        // still go to the fake one from init, so the user's own systemd is left alone.
        ProcessCommandRunner real;
        const auto result = Testing::wait(real.run(analyze, arguments));
        // A container without a machine id may get a warning about it; that says
        // nothing about the units.
        QByteArrayList complaints = result.output.trimmed().split('\n');
        // Splitting empty output still gives one empty line, which has to go before the list can
        // count as empty.
        complaints.removeIf([](const QByteArray &line) { return line.isEmpty() || line.contains("machine-id"); });
        QVERIFY2(result.succeeded() && complaints.isEmpty(), result.output.constData());
    }

    void quoteExecArgument_data()
    {
        // Quotes and doubling are independent of each other. A space, a backslash, a quote of
        // either kind or a control character puts the word in quotes, while "%" and "$" are
        // doubled with or without them: "/100%/t" becomes /100%%/t and stays bare.
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("word");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/tolvane") << QStringLiteral("/usr/bin/tolvane");
        QTest::newRow("space") << QStringLiteral("/a b/t") << QStringLiteral("\"/a b/t\"");
        QTest::newRow("percent") << QStringLiteral("/100%/t") << QStringLiteral("/100%%/t");
        QTest::newRow("dollar") << QStringLiteral("/$HOME/t") << QStringLiteral("/$$HOME/t");
        QTest::newRow("backslash") << QStringLiteral("/a\\b") << QStringLiteral("\"/a\\\\b\"");
        QTest::newRow("double quote") << QStringLiteral("/a\"b") << QStringLiteral("\"/a\\\"b\"");
        QTest::newRow("single quote") << QStringLiteral("/a'b") << QStringLiteral("\"/a'b\"");
        QTest::newRow("line feed") << QStringLiteral("/a\nb") << QStringLiteral("\"/a\\nb\"");
        QTest::newRow("control") << (QStringLiteral("/a") + QChar(1)) << QStringLiteral("\"/a\\x01\"");
        // A semicolon standing alone as a word separates two commands in ExecStart, so it must be
        // quoted to remain an argument.
        QTest::newRow("semicolon") << QStringLiteral(";") << QStringLiteral("\";\"");
        // Without the quotes an empty argument would vanish from the command line and the ones
        // after it would move up.
        QTest::newRow("empty") << QString() << QStringLiteral("\"\"");
        QTest::newRow("non-ASCII kept") << QStringLiteral("/\u00fcber/t") << QStringLiteral("/\u00fcber/t");
    }
    void quoteExecArgument()
    {
        QFETCH(QString, argument);
        QFETCH(QString, word);
        QCOMPARE(BackgroundTasks::quoteExecArgument(argument), word);
    }

    void unitBaseName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base");
        QTest::newRow("task") << Name << QStringLiteral("tolvane-Tolvane.LiveTileUpdate");
        // A slash cannot be part of a file name, and in systemd's escaping a bare "-" stands for
        // "/", so a dash in the name is escaped as well. The dash after "tolvane" belongs to the
        // prefix and stays.
        QTest::newRow("dash and slash") << QStringLiteral("a-b/c") << QStringLiteral("tolvane-a\\x2db\\x2fc");
        // A dot is escaped only at the start of the task name, even though the prefix stands
        // before it; the row above with Tolvane.LiveTileUpdate keeps its inner dot.
        QTest::newRow("leading dot") << QStringLiteral(".x") << QStringLiteral("tolvane-\\x2ex");
        // Escaping works on the UTF-8 bytes, so one letter of two bytes gives two escapes.
        QTest::newRow("non-ASCII") << QStringLiteral("\u00e9") << QStringLiteral("tolvane-\\xc3\\xa9");
    }
    void unitBaseName()
    {
        QFETCH(QString, name);
        QFETCH(QString, base);
        QCOMPARE(BackgroundTasks::unitBaseName(name), base);
    }

    void unregisterRemovesTheRegistration_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancel") << true;
        QTest::newRow("keep a running instance") << false;
    }
    void unregisterRemovesTheRegistration()
    {
        QFETCH(bool, cancel);
        // Both commands of the registration must be recorded before the list is cleared below, or
        // they would turn up among those of Unregister.
        Testing::wait(registerTask(Name, 15).AppliedAsync());
        const QString folder = BackgroundTasks::unitFolder() + QLatin1Char('/');
        // What systemctl enable leaves behind.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("timers.target.wants")));
        // The fake runner does not carry out "enable", so the test makes the link itself.
        QVERIFY(QFile::link(folder + Timer, folder + QStringLiteral("timers.target.wants/") + Timer));
        runner->commands.clear();

        BackgroundTaskRegistration::AllTasks().first().Unregister(cancel);
        // Gone at once, before the user manager hears of it.
        QVERIFY(BackgroundTaskRegistration::AllTasks().isEmpty());
        QVERIFY(!QFile::exists(folder + Timer));
        QVERIFY(!QFile::exists(folder + Service));
        // QFile::exists follows links and would say false for a link whose target is gone. Asking
        // for the link itself shows that it was removed and not just left dangling.
        QVERIFY(!QFileInfo(folder + QStringLiteral("timers.target.wants/") + Timer).isSymLink());

        Testing::wait(BackgroundTasks::whenIdleAsync());
        // Stopping the timer prevents further runs but lets a running service finish; with cancel
        // the same command stops the service too.
        const QStringList stop = cancel ? systemctl({"--user", "stop", Timer.toUtf8().constData(), Service.toUtf8().constData()})
                                        : systemctl({"--user", "stop", Timer.toUtf8().constData()});
        // The stop goes out before the reload, while the manager still has the units loaded
        // although their files are already gone.
        QCOMPARE(runner->commands, (QList<QStringList>{stop, systemctl({"--user", "daemon-reload"})}));
    }

    void failedStopIsLoggedAndTheFilesStayRemoved()
    {
        registerTask(Name, 15);
        // Only "stop" fails, so the commands of the registration, which may still be queued at
        // this point, succeed as usual.
        runner->answer = [](const QString &, const QStringList &arguments) {
            return arguments.contains(QStringLiteral("stop"))
                ? FakeCommandRunner::failed(5, "Failed to stop unit: Unit not loaded.")
                : FakeCommandRunner::ok();
        };
        // The expectation has to be set before the warning can appear. It also works as a check,
        // since Qt Test fails a test whose expected message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Unregistering the background task "
                                                                             "Tolvane.LiveTileUpdate:.*exit code 5.*not loaded")));
        BackgroundTaskRegistration::AllTasks().first().Unregister(true);
        Testing::wait(BackgroundTasks::whenIdleAsync());
        QVERIFY(BackgroundTaskRegistration::AllTasks().isEmpty());
    }

    void failedEnableFailsTheRegistration_data()
    {
        // The delays cover a failure that may already be settled when the test asks for
        // AppliedAsync and one that arrives while it waits. Both must reach the caller.
        QTest::addColumn<int>("delayMs");
        QTest::newRow("answer at once") << 0;
        QTest::newRow("answer later") << 5;
    }
    void failedEnableFailsTheRegistration()
    {
        QFETCH(int, delayMs);
        runner->delayMs = delayMs;
        runner->answer = [](const QString &, const QStringList &arguments) {
            // The reload succeeds, so the failure has to come from the second command and its text
            // must name that one.
            return arguments.contains(QStringLiteral("enable")) ? FakeCommandRunner::failed(1, "Access denied")
                                                                : FakeCommandRunner::ok();
        };
        const auto registration = registerTask(Name, 15);
        const QString failure = Testing::failureOf(registration.AppliedAsync());
        // The message must carry the command, the exit code and what the program printed, so that
        // the cause can be told from the text alone.
        QVERIFY2(failure.contains(QStringLiteral("enable --now ") + Timer) && failure.contains(QStringLiteral("exit code 1"))
                     && failure.contains(QStringLiteral("Access denied")),
                 qPrintable(failure));
    }

    // Changes made without waiting reach systemd in the order they were made.
    void commandsFollowTheOrderOfTheCalls()
    {
        // The delay keeps the first command busy while the next three calls are made, so the later
        // commands really have to queue.
        runner->delayMs = 5;
        registerTask(Name, 20);
        // This works before any command of the registration has finished, because AllTasks finds
        // the task by the unit files, which already exist.
        BackgroundTaskRegistration::AllTasks().first().Unregister(true);
        const auto last = registerTask(Name, 25);
        QCOMPARE(runner->commands.size(), 1); // the first command is under way, the rest wait
        Testing::wait(last.AppliedAsync());
        Testing::wait(BackgroundTasks::whenIdleAsync());
        const QByteArray timer = Timer.toUtf8(), service = Service.toUtf8();
        // Two commands for each of the three calls, in call order. The two reloads side by side
        // are the end of Unregister and the start of the second registration; they are not merged.
        QCOMPARE(runner->commands, (QList<QStringList>{
                                       systemctl({"--user", "daemon-reload"}),
                                       systemctl({"--user", "enable", "--now", timer.constData()}),
                                       systemctl({"--user", "stop", timer.constData(), service.constData()}),
                                       systemctl({"--user", "daemon-reload"}),
                                       systemctl({"--user", "daemon-reload"}),
                                       systemctl({"--user", "enable", "--now", timer.constData()}),
                                   }));
        // The files were rewritten at once by the last call, so the period of 25 minutes stands
        // and the earlier 20 is gone.
        QVERIFY(fileText(BackgroundTasks::unitFolder() + QLatin1Char('/') + Timer).contains(QStringLiteral("OnActiveSec=25min")));
    }

    void requestAccessAsksTheUserManager_data()
    {
        QTest::addColumn<int>("answer"); // 0 ok, 1 fails, 2 cannot start
        QTest::addColumn<BackgroundAccessStatus>("status");
        QTest::newRow("manager answers") << 0 << BackgroundAccessStatus::AlwaysAllowed;
        QTest::newRow("no manager") << 1 << BackgroundAccessStatus::DeniedBySystemPolicy;
        QTest::newRow("no systemctl") << 2 << BackgroundAccessStatus::DeniedBySystemPolicy;
    }
    void requestAccessAsksTheUserManager()
    {
        QFETCH(int, answer);
        QFETCH(BackgroundAccessStatus, status);
        // The number is captured by value because the runner keeps this function beyond the end of
        // the test, until cleanup lets go of it.
        runner->answer = [answer](const QString &, const QStringList &) {
            return answer == 0 ? FakeCommandRunner::ok()
                : answer == 1  ? FakeCommandRunner::failed(1, "Failed to connect to bus: No medium found")
                               : FakeCommandRunner::notStarted();
        };
        QCOMPARE(Testing::wait(BackgroundExecutionManager::RequestAccessAsync()), status);
        // show-environment changes nothing but needs a reply from the user manager, so it shows
        // whether there is one to talk to.
        QCOMPARE(runner->commands, QList<QStringList>{systemctl({"--user", "show-environment"})});
        QCOMPARE(int(BackgroundAccessStatus::Unspecified), 0);
        QCOMPARE(int(BackgroundAccessStatus::Denied), 3);
        QCOMPARE(int(BackgroundAccessStatus::DeniedBySystemPolicy), 6);
        QCOMPARE(int(BackgroundAccessStatus::DeniedByUser), 7);
    }

    void unusableRegistrationsAreRefused()
    {
        // Fifteen minutes is the shortest period. The trigger itself refuses 14, before a builder
        // is involved.
        QVERIFY_THROWS_EXCEPTION(ArgumentError, TimeTrigger(14, false));
        QCOMPARE(TimeTrigger(15, false).FreshnessTime(), 15u);

        BackgroundTaskBuilder noTrigger;
        noTrigger.SetName(Name);
        QVERIFY_THROWS_EXCEPTION(ArgumentError, noTrigger.Register());
        // A line break would let the name add directives to the units.
        for (const QString &name : {QString(), QStringLiteral("  "), QStringLiteral("a\nExecStartPre=/bin/rm")}) {
            BackgroundTaskBuilder builder;
            builder.SetName(name);
            builder.SetTrigger(TimeTrigger(15, false));
            QVERIFY_THROWS_EXCEPTION(ArgumentError, builder.Register());
        }
        // A refusal must come before anything is written or queued, so neither a unit nor a
        // command may be left from the failed attempts.
        QVERIFY(BackgroundTaskRegistration::AllTasks().isEmpty());
        QVERIFY(runner->commands.isEmpty());
    }

    void allTasksListsOnlyOurRegistrations()
    {
        QVERIFY(BackgroundTaskRegistration::AllTasks().isEmpty()); // no unit folder yet
        const QString folder = BackgroundTasks::unitFolder() + QLatin1Char('/');
        QVERIFY(QDir().mkpath(folder));
        // Has the prefix of our units but no X-Tolvane-TaskName line. The next file is the
        // reverse, a task name without the prefix. Neither may be listed, so both marks are
        // needed.
        Files::replaceAtomically(folder + QStringLiteral("tolvane-hand-made.timer"), "[Timer]\nOnActiveSec=1min\n");
        Files::replaceAtomically(folder + QStringLiteral("backup.timer"), "[Unit]\nX-Tolvane-TaskName=backup\n");
        registerTask(QStringLiteral("Other"), 15);
        registerTask(Name, 15);
        const auto all = BackgroundTaskRegistration::AllTasks();
        QCOMPARE(all.keys(), (QStringList{QStringLiteral("tolvane-Other"), QStringLiteral("tolvane-Tolvane.LiveTileUpdate")}));
        QCOMPARE(all.value(QStringLiteral("tolvane-Other")).Name(), QStringLiteral("Other"));
    }

    void processRunnerUsesNoShell()
    {
        ProcessCommandRunner real;
        // A shell would merge the two spaces, expand $HOME and the star, split at the semicolon
        // and run the command in backquotes. The output shows that each argument arrives
        // unchanged, as echo puts one space between them.
        const auto echo = Testing::wait(real.run(QStringLiteral("echo"), {QStringLiteral("a  b"), QStringLiteral("$HOME"),
                                                                            QStringLiteral("*"), QStringLiteral(";"),
                                                                            QStringLiteral("`id`")}));
        QVERIFY(echo.succeeded());
        QCOMPARE(echo.output, QByteArray("a  b $HOME * ; `id`\n"));

        // A program that ran and returned 1 counts as started. That keeps it apart from the
        // missing program below, which never ran and so has no exit code to go by.
        const auto falseResult = Testing::wait(real.run(QStringLiteral("false"), {}));
        QVERIFY(falseResult.started);
        QCOMPARE(falseResult.exitCode, 1);

        const auto missing = Testing::wait(real.run(QStringLiteral("/nonexistent/systemctl"), {}));
        QVERIFY(!missing.started);
        QVERIFY(!missing.succeeded());
    }

    void processRunnerGivesUpOnAHangingCommand()
    {
        // The command would sleep for 30 s, so with a limit of 200 ms it can end in time only if
        // the runner gives up on it.
        ProcessCommandRunner real(200);
        const auto result = Testing::wait(real.run(QStringLiteral("sleep"), {QStringLiteral("30")}), 5000);
        QVERIFY(result.started);
        QVERIFY(!result.succeeded());
        QVERIFY(!result.errorString.isEmpty());

        // The message names the program as it was given, percent signs and all.
        QTemporaryDir dir;
        // The "%1" in the path catches a message built with chained arg() calls: the second call
        // would put its value into the path and give "/a200b/sleep".
        const QString program = dir.path() + QStringLiteral("/a%1b/sleep");
        QVERIFY(QDir().mkpath(QFileInfo(program).absolutePath()));
        QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("sleep")), program));
        const auto named = Testing::wait(real.run(program, {QStringLiteral("30")}), 5000);
        QCOMPARE(named.errorString, QStringLiteral("%1 did not finish within 200 ms").arg(program));
    }

    void defaultRoute_data()
    {
        QTest::addColumn<QByteArray>("v4");
        QTest::addColumn<QByteArray>("v6");
        QTest::addColumn<bool>("available");
        const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
        const QByteArray v4Default = header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
        const QByteArray v4Local = header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
        const QByteArray v6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                     "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
        // This entry also has the all-zero destination of a default route, yet it must not count
        // as one. The destination alone therefore does not decide the answer.
        const QByteArray v6Unreachable = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                         "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
        QTest::newRow("IPv4 default") << v4Default << v6Unreachable << true;
        // The unreachable entry comes first, so the search has to go on past it to find the usable
        // route.
        QTest::newRow("IPv6 default") << v4Local << (v6Unreachable + v6Default) << true;
        QTest::newRow("local routes only") << v4Local << v6Unreachable << false;
        // Differs from the IPv4 default route above only in the flags, 0002 in place of 0003, and
        // that is enough to make it unusable.
        QTest::newRow("default route down") << header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
                                            << QByteArray() << false;
        // Empty tables mean no connection and are not an error.
        QTest::newRow("nothing readable") << QByteArray() << QByteArray() << false;
    }
    void defaultRoute()
    {
        QFETCH(QByteArray, v4);
        QFETCH(QByteArray, v6);
        QFETCH(bool, available);
        QCOMPARE(hasDefaultRoute(v4, v6), available);
    }
};

// Gives the program an event loop without a GUI, which the asynchronous calls need and which works
// without a display. The moc file is included after it because the class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBackgroundTasks)
#include "tst_background_tasks.moc"
