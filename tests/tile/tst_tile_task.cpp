/*
 * Tests that registering, replacing and removing the tile's background task leaves the right unit
 * files, timer text and running units. Calls go through TileService into the real background task
 * code, which writes units to a temporary folder and sends its commands to a fake runner. A small
 * model of the user manager answers those commands and remembers what runs, so a test can compare
 * the files on disk, the registrations listed and the units running. Fixture state is rebuilt
 * before each test row, and pending work is drained before it is torn down.
 */
#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/Settings.h"
#include "platform/Storage.h"
#include "platform/background/BackgroundTasks.h"
#include "store/DataService.h"
#include "support/FakeCommandRunner.h"
#include "support/TestSupport.h"
#include "tile/TileService.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <climits>

using namespace Tolvane;
using Platform::BackgroundAccessStatus;
using Platform::BackgroundTaskRegistration;
using Platform::BackgroundTasks::unitFolder;
using Services::TileService;
using Testing::FakeCommandRunner;

// Lets the enum be a QTest data column and be read back with QFETCH; it has to stand at global
// scope, before the first use.
Q_DECLARE_METATYPE(Platform::BackgroundAccessStatus)

namespace {
const QString Timer = QStringLiteral("tolvane-Tolvane.LiveTileUpdate.timer");
const QString Service = QStringLiteral("tolvane-Tolvane.LiveTileUpdate.service");

// The systemd user manager as far as the user sees it: which units run. As with
// systemd, a timer can only be enabled while its unit file is there.
struct UserManager {
    // Full unit names, suffix included; filled by enable with --now and emptied by stop.
    QSet<QString> running;

    // Skips the first argument, takes the second as the verb and the rest as units. For {x,
    // enable, --now, a.timer} the verb is enable and the units are {a.timer}. A list too short for
    // a verb gives an empty one, which changes nothing and succeeds.
    Platform::CommandResult answer(const QStringList &arguments)
    {
        const QString verb = arguments.value(1);
        QStringList units = arguments.mid(2);
        // Options must go before the loops, or --now would be looked up as a unit file and fail
        // the enable.
        units.removeIf([](const QString &word) { return word.startsWith(QLatin1String("--")); });
        if (verb == QLatin1String("enable")) {
            for (const QString &unit : units) {
                // Asks for the folder at each call, so a test that moves it is followed. The first
                // missing file ends the command, while units earlier in the list stay running.
                if (!QFile::exists(unitFolder() + QLatin1Char('/') + unit))
                    return FakeCommandRunner::failed(1, "Unit file does not exist.");
                if (arguments.contains(QStringLiteral("--now")))
                    running.insert(unit);
            }
        } else if (verb == QLatin1String("stop")) {
            // Unlike enable, stop does not look for the file: a unit can be stopped after its file
            // is deleted, and stopping one that is not running changes nothing.
            for (const QString &unit : units)
                running.remove(unit);
        }
        // Other verbs, such as the show-environment probe, succeed without touching the state.
        return FakeCommandRunner::ok();
    }
};

// A missing timer file gives an empty string, so a content check fails as a test failure.
QString timerText()
{
    QFile f(unitFolder() + QLatin1Char('/') + Timer);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every file in the unit folder, links included, relative to it.
QStringList unitFiles()
{
    QStringList files;
    // System is needed for links whose target is gone: without it a dangling enablement link left
    // by a removal would go unnoticed. Subdirectories reaches links kept in folders such as
    // timers.target.wants.
    QDirIterator it(unitFolder(), QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(unitFolder()).relativeFilePath(it.next()));
    // The iterator promises no order; sorted, .service comes before .timer and tolvane-Other
    // before tolvane-Tolvane, as the expected lists are written.
    files.sort();
    return files;
}

QStringList tileTaskNames()
{
    QStringList names;
    for (const auto &registration : BackgroundTaskRegistration::AllTasks())
        names.append(registration.Name());
    return names;
}

// At namespace scope because the hook is a free function with no access to the fixture; init sets
// it back to zero.
int escapedFailures = 0;
void countEscapedFailure(const QString &, const QString &)
{
    ++escapedFailures;
}

// A neighbour task with its own units, to show that work on the tile task leaves other
// registrations alone.
void registerOther()
{
    Platform::BackgroundTaskBuilder builder;
    builder.SetName(QStringLiteral("Other.Task"));
    builder.SetTrigger(Platform::TimeTrigger(120, false));
    builder.Register();
}
} // namespace

class TestTileTask : public QObject {
    Q_OBJECT

    std::unique_ptr<Testing::IsolatedAppData> app;
    // Replaced by the next init, not by cleanup, so the folder is still there while cleanup waits
    // for pending work.
    std::unique_ptr<QTemporaryDir> units;
    std::shared_ptr<FakeCommandRunner> runner;
    std::shared_ptr<UserManager> manager;

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<Testing::IsolatedAppData>();
        units = std::make_unique<QTemporaryDir>();
        Platform::BackgroundTasks::setUnitFolder(units->path());
        Platform::BackgroundTasks::setExecutablePath(QStringLiteral("/usr/bin/tolvane"));
        runner = std::make_shared<FakeCommandRunner>();
        manager = std::make_shared<UserManager>();
        // The lambda holds its own shared pointer, so the model lives as long as the runner can
        // still ask it. Tests swap this answer or set a delay on the same runner later.
        runner->answer = [manager = manager](const QString &, const QStringList &arguments) {
            return manager->answer(arguments);
        };
        Platform::setCommandRunner(runner);
        escapedFailures = 0;
        Platform::setEscapedFailureHook(countEscapedFailure);
    }
    void cleanup()
    {
        // Must come first: work still queued by a fire-and-forget call needs this test's runner
        // and unit folder, which the lines below take away.
        Testing::wait(Platform::BackgroundTasks::whenIdleAsync());
        Platform::setEscapedFailureHook(nullptr);
        Platform::BackgroundExecutionManager::setAccessStatusForTests(std::nullopt);
        Platform::setCommandRunner(nullptr);
        Platform::BackgroundTasks::setUnitFolder({});
        Platform::BackgroundTasks::setExecutablePath({});
        app.reset();
    }

    // Values below 15 are raised to 15 and others pass through; the smallest qint32 guards against
    // arithmetic that overflows before the limit is applied.
    void freshnessIsAtLeastFifteenMinutes_data()
    {
        QTest::addColumn<qint32>("minutes");
        QTest::addColumn<int>("freshness");
        QTest::newRow("0") << 0 << 15;
        QTest::newRow("negative") << -30 << 15;
        QTest::newRow("smallest") << qint32(INT_MIN) << 15;
        QTest::newRow("10") << 10 << 15;
        QTest::newRow("15") << 15 << 15;
        QTest::newRow("30") << 30 << 30;
        QTest::newRow("60") << 60 << 60;
    }
    void freshnessIsAtLeastFifteenMinutes()
    {
        QFETCH(qint32, minutes);
        QFETCH(int, freshness);
        Testing::wait(TileService::RegisterTileTaskAsync(minutes));
        QCOMPARE(unitFiles(), (QStringList{Service, Timer}));
        QCOMPARE(tileTaskNames(), QStringList{TileService::TaskName});
        const QString text = timerText();
        // Both placeholders take the same number: for 10 minutes the text must hold
        // OnActiveSec=15min and OnUnitActiveSec=15min. The newlines pin whole, adjacent lines.
        QVERIFY2(text.contains(QStringLiteral("\nOnActiveSec=%1min\nOnUnitActiveSec=%1min\n").arg(freshness)), qPrintable(text));
        QCOMPARE(BackgroundTaskRegistration::AllTasks().first().Conditions(),
                 QList<Platform::SystemConditionType>{Platform::SystemConditionType::InternetAvailable});
        // Checked without waiting for idle, so the awaited call itself must have finished
        // enabling. The service must not be started along with its timer.
        QCOMPARE(manager->running, QSet<QString>{Timer});
    }

    void accessStatusDecides_data()
    {
        QTest::addColumn<BackgroundAccessStatus>("status");
        QTest::addColumn<bool>("registers");
        QTest::newRow("Unspecified") << BackgroundAccessStatus::Unspecified << true;
        QTest::newRow("Denied") << BackgroundAccessStatus::Denied << true;
        QTest::newRow("AlwaysAllowed") << BackgroundAccessStatus::AlwaysAllowed << true;
        QTest::newRow("DeniedBySystemPolicy") << BackgroundAccessStatus::DeniedBySystemPolicy << false;
        QTest::newRow("DeniedByUser") << BackgroundAccessStatus::DeniedByUser << false;
    }
    void accessStatusDecides()
    {
        QFETCH(BackgroundAccessStatus, status);
        QFETCH(bool, registers);
        // Registered before the status is forced, so a refused call has something to leave alone:
        // the text must stay at 60 minutes, while an accepted call changes it to 20.
        Testing::wait(TileService::RegisterTileTaskAsync(60));
        const QString older = timerText();

        Platform::BackgroundExecutionManager::setAccessStatusForTests(status);
        Testing::wait(TileService::RegisterTileTaskAsync(20));
        Testing::wait(Platform::BackgroundTasks::whenIdleAsync());
        QCOMPARE(tileTaskNames(), QStringList{TileService::TaskName});
        QCOMPARE(unitFiles(), (QStringList{Service, Timer}));
        if (registers)
            QVERIFY(timerText().contains(QStringLiteral("OnActiveSec=20min")));
        else
            QCOMPARE(timerText(), older); // the older registration stays exactly as it was
        QCOMPARE(manager->running, QSet<QString>{Timer});
    }

    void noUserManagerRegistersNothing()
    {
        // Just the probe fails; other commands still reach the model, so an enable sent in spite
        // of it would show up in the running set.
        runner->answer = [manager = manager](const QString &, const QStringList &arguments) {
            return arguments.contains(QStringLiteral("show-environment"))
                ? FakeCommandRunner::failed(1, "Failed to connect to bus: No medium found")
                : manager->answer(arguments);
        };
        // wait rethrows, so this also checks that a missing user manager is no error for the
        // caller.
        Testing::wait(TileService::RegisterTileTaskAsync(30));
        Testing::wait(Platform::BackgroundTasks::whenIdleAsync());
        QVERIFY(tileTaskNames().isEmpty());
        QVERIFY(unitFiles().isEmpty());
        QVERIFY(manager->running.isEmpty());
    }

    void registeringTwiceLeavesOneRegistration()
    {
        registerOther();
        Testing::wait(TileService::RegisterTileTaskAsync(30));
        Testing::wait(TileService::RegisterTileTaskAsync(45));
        // Overlapping calls, with the user manager answering slowly.
        runner->delayMs = 5;
        // QCoro tasks start when called, not when awaited, so both are under way before the first
        // wait, and waiting for the first also moves the second along.
        auto first = TileService::RegisterTileTaskAsync(15);
        auto second = TileService::RegisterTileTaskAsync(90);
        Testing::wait(std::move(first));
        Testing::wait(std::move(second));
        Testing::wait(Platform::BackgroundTasks::whenIdleAsync());

        QStringList names = tileTaskNames();
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Other.Task"), TileService::TaskName}));
        const QString other = QStringLiteral("tolvane-Other.Task");
        QCOMPARE(unitFiles(), (QStringList{other + QStringLiteral(".service"), other + QStringLiteral(".timer"), Service, Timer}));
        // The last call's trigger, and its timer left running: a stop of an older
        // registration that came after the newest enable would leave none.
        QVERIFY(timerText().contains(QStringLiteral("OnActiveSec=90min")));
        // The key is the unit name without its suffix; the replacement must carry the network
        // condition too.
        QCOMPARE(BackgroundTaskRegistration::AllTasks().value(QStringLiteral("tolvane-Tolvane.LiveTileUpdate")).Conditions(),
                 QList<Platform::SystemConditionType>{Platform::SystemConditionType::InternetAvailable});
        QCOMPARE(manager->running, (QSet<QString>{other + QStringLiteral(".timer"), Timer}));
    }

    void failedRegistrationFailsTheCall()
    {
        runner->answer = [](const QString &, const QStringList &arguments) {
            return arguments.contains(QStringLiteral("enable")) ? FakeCommandRunner::failed(1, "Unit file is masked.")
                                                                : FakeCommandRunner::ok();
        };
        // failureOf gives a null string on success, so a call that wrongly succeeds fails the
        // check below as well.
        const QString failure = Testing::failureOf(TileService::RegisterTileTaskAsync(30));
        QVERIFY2(failure.contains(QStringLiteral("Unit file is masked.")), qPrintable(failure));
    }

    void unregisterRemovesOnlyTheTileTask()
    {
        registerOther();
        Testing::wait(TileService::RegisterTileTaskAsync(30));
        manager->running.insert(Service); // a refresh under way is cancelled
        TileService::UnregisterTileTask();
        // Checked before the idle wait: the registration must be gone from the list on return,
        // while files and running units are compared once the queued work is done.
        QCOMPARE(tileTaskNames(), QStringList{QStringLiteral("Other.Task")});
        TileService::UnregisterTileTask(); // nothing left to remove
        Testing::wait(Platform::BackgroundTasks::whenIdleAsync());
        const QString other = QStringLiteral("tolvane-Other.Task");
        QCOMPARE(unitFiles(), (QStringList{other + QStringLiteral(".service"), other + QStringLiteral(".timer")}));
        QCOMPARE(manager->running, QSet<QString>{other + QStringLiteral(".timer")});
    }

    void configureFollowsTheSetting_data()
    {
        QTest::addColumn<int>("enabled"); // -1 absent (default true), -2 not a boolean (likewise), 0 false, 1 true
        QTest::addColumn<int>("interval"); // -1 absent (default 30), -2 not a number (likewise)
        QTest::addColumn<int>("freshness"); // 0: unregistered
        QTest::newRow("fresh installation") << -1 << -1 << 30;
        QTest::newRow("enabled, 60 minutes") << 1 << 60 << 60;
        // An interval of 0 does not unregister the task; it is raised to 15 like other small
        // values. Just the enabled setting removes it.
        QTest::newRow("enabled, timer off") << 1 << 0 << 15;
        QTest::newRow("disabled") << 0 << 60 << 0;
        QTest::newRow("hand-edited values of the wrong type") << -2 << -2 << 30;
    }
    void configureFollowsTheSetting()
    {
        QFETCH(int, enabled);
        QFETCH(int, interval);
        QFETCH(int, freshness);
        // Gives each row an old 120 minute timer, so the disabled row has something to remove and
        // the others must replace it.
        Testing::wait(TileService::RegisterTileTaskAsync(120)); // from an earlier run
        Services::DataService store;
        if (enabled >= 0)
            store.SetLiveTileEnabled(enabled == 1);
        if (interval >= 0)
            store.SetRefreshIntervalMinutes(interval);
        // Raw text gets past the typed setter, as a hand-edited settings file would.
        if (enabled == -2)
            store.settings().Values().InsertRaw(QStringLiteral("liveTileEnabled"), QStringLiteral("sometimes"));
        if (interval == -2)
            store.settings().Values().InsertRaw(QStringLiteral("refreshIntervalMinutes"), QStringLiteral("soon"));

        TileService::ConfigureLiveTileTask();
        // The call above returns no task to await, so the results can be read only after this
        // wait.
        Testing::wait(Platform::BackgroundTasks::whenIdleAsync());
        if (freshness == 0) {
            QVERIFY(tileTaskNames().isEmpty());
            QVERIFY(unitFiles().isEmpty());
            QVERIFY(manager->running.isEmpty());
        } else {
            QCOMPARE(tileTaskNames(), QStringList{TileService::TaskName});
            QVERIFY(timerText().contains(QStringLiteral("OnActiveSec=%1min\n").arg(freshness)));
            QCOMPARE(manager->running, QSet<QString>{Timer});
        }
        QCOMPARE(escapedFailures, 0);
    }

    // A launch never fails because of the task: nothing escapes, whatever breaks.
    void configureSwallowsEveryFailure_data()
    {
        // Picks the case in the switch below.
        QTest::addColumn<int>("breakage");
        QTest::newRow("user manager refuses the timer") << 0;
        QTest::newRow("unit folder cannot be written") << 1;
        QTest::newRow("removal cannot delete the units") << 3;
        QTest::newRow("every command fails") << 4;
    }
    void configureSwallowsEveryFailure()
    {
        QFETCH(int, breakage);
        runner->delayMs = 2;
        Services::DataService store;
        switch (breakage) {
        case 0:
            runner->answer = [](const QString &, const QStringList &arguments) {
                return arguments.contains(QStringLiteral("enable")) ? FakeCommandRunner::failed(1, "refused")
                                                                    : FakeCommandRunner::ok();
            };
            break;
        case 1: {
            // A plain file used as a parent folder makes creating the unit folder fail whatever
            // the user's permissions, even for root.
            const QString file = units->path() + QStringLiteral("/file");
            QVERIFY(QFile(file).open(QIODevice::WriteOnly));
            Platform::BackgroundTasks::setUnitFolder(file + QStringLiteral("/units"));
            break;
        }
        case 3:
            // Registered while everything still works, since removal can only fail if there is
            // something to remove.
            Testing::wait(TileService::RegisterTileTaskAsync(30));
            store.SetLiveTileEnabled(false);
            // A folder where the timer's enablement link should be cannot be removed as a file.
            QVERIFY(QDir().mkpath(unitFolder() + QStringLiteral("/timers.target.wants/") + Timer + QStringLiteral("/x")));
            break;
        case 4:
            runner->answer = [](const QString &, const QStringList &) { return FakeCommandRunner::notStarted(); };
            // Without a forced status the failing probe would end the registration quietly, as in
            // noUserManagerRegistersNothing, and no warning would come.
            Platform::BackgroundExecutionManager::setAccessStatusForTests(BackgroundAccessStatus::Unspecified);
            break;
        }
        const QRegularExpression warning(QStringLiteral("^The live tile task was not configured:"));
        // One expectation for each of the two calls below; QTest fails the test if an expected
        // message never arrives, so each failure must be logged as well as swallowed.
        QTest::ignoreMessage(QtWarningMsg, warning);
        QTest::ignoreMessage(QtWarningMsg, warning);
        // Its body, awaited, with the user manager answering later ...
        Testing::wait(TileService::configureLiveTileTaskAsync());
        // ... and the fire-and-forget start, answered at once so it is over on return.
        runner->delayMs = 0;
        TileService::ConfigureLiveTileTask();
        QCOMPARE(escapedFailures, 0);
    }
};

// Provides the QCoreApplication whose event loop the waits run, without needing a display.
QTEST_GUILESS_MAIN(TestTileTask)
#include "tst_tile_task.moc"
