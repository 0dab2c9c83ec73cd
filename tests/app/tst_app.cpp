#include "app/App.h"
#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/Resources.h"
#include "platform/Storage.h"
#include "platform/background/BackgroundTasks.h"
#include "platform/background/Connectivity.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "ui/MainPage.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QCoroTimer>
#include <QTimer>

using namespace Tolvane;
using Platform::BackgroundActivatedEventArgs;
using Platform::Frame;
using Platform::IBackgroundTaskInstance;
using Platform::IBackgroundTaskRegistration;
using Platform::LaunchActivatedEventArgs;
using Platform::Window;

// Ways the faked refresh can end. The two "Later" values end after the coroutine has been
// suspended, the others before its first wait, so the code awaiting it meets both an already
// finished task and one that finishes from the event loop.
enum class Refresh { Succeeds, SucceedsLater, FailsWithError, FailsWithAnything, FailsLater };
// Makes the enum known to the meta-type system, through which the outcome column of
// backgroundActivation_data stores and checks its values.
Q_DECLARE_METATYPE(Refresh)

namespace {

// Stands in for the main page in the launch tests, so they show which page the
// launch made and with what.
class TestPage : public QWidget {
public:
    // Counts constructions and is not lowered on destruction, so a page made and thrown away would
    // still show. init sets it back to 0.
    TestPage() { ++instances; }
    static inline int instances = 0;
};

// Suspends the calling coroutine without blocking the thread. The timer is a local of the
// coroutine, so it lives on across the suspension, and it only fires while an event loop runs.
QCoro::Task<> sleepMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// A background task configuration that takes a while, like the real one.
QCoro::Task<> slowConfiguration(int *finished)
{
    // The wait makes the finished counter lag behind the started one: right after a launch it is
    // still 0, and it becomes 1 once the event loop has run for about 50 ms.
    co_await sleepMs(50);
    ++*finished;
}

// Counts the call before it does anything else, so failing outcomes are counted too. As this is a
// coroutine, a throw is stored in the returned task and comes out where the task is awaited, not
// at the call.
QCoro::Task<> refresh(Refresh outcome, int *calls)
{
    ++*calls;
    switch (outcome) {
    case Refresh::Succeeds:
        co_return;
    case Refresh::SucceedsLater:
        co_await sleepMs(30);
        co_return;
    case Refresh::FailsWithError:
        throw Platform::NetworkError(QStringLiteral("HTTP 500 Internal Server Error"));
    case Refresh::FailsWithAnything:
        // An int has no exception base class, so a handler for Platform::Error or std::exception
        // would not catch it; only a catch-all does.
        throw 42;
    case Refresh::FailsLater:
        co_await sleepMs(30);
        throw Platform::IoError(QStringLiteral("disk full"));
    }
}

// Lists the full paths of files at any depth, hidden ones included. Two such lists differ when a
// file was added, removed or renamed in between.
QStringList filesUnder(const QString &path)
{
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// Carries out pending deleteLater calls now. They otherwise wait for the event loop, and a test
// that checks for a destroyed widget would still find it alive.
void flushDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The callbacks installed in init capture this object and write into the members below, so a test
// reads there what App asked for and when.
class TestApp : public QObject {
    Q_OBJECT
private:
    // Held by pointer so that cleanup can destroy App at a chosen moment, before the window.
    std::unique_ptr<App> app;
    // Messages that reached the error handler, oldest first. Tests compare the whole list, so an
    // additional report fails them as well.
    QStringList unhandled;
    // Raised as soon as App asks for the configuration, while the next counter follows when the
    // coroutine ends. Equal values mean that none is still running.
    int configurationsStarted = 0;
    int configurationsFinished = 0;
    // What the window showed when each configuration started.
    QList<int> activationsAtConfiguration;

    // Null when the window is empty or holds something other than a Frame, so tests check it
    // before they use it.
    Frame *rootFrame() const { return qobject_cast<Frame *>(Window::Current().Content()); }

private Q_SLOTS:
    // The error handler goes in before App is constructed, so that an error reported during
    // construction would be collected too.
    void init()
    {
        TestPage::instances = 0;
        unhandled.clear();
        configurationsStarted = configurationsFinished = 0;
        activationsAtConfiguration.clear();
        Platform::Application::setUnhandledErrorHandler([this](const QString &message) { unhandled.append(message); });
        app = std::make_unique<App>();
        app->setMainPageActivator([] { return new TestPage; });
        app->setLiveTileTaskConfigurator([this] {
            ++configurationsStarted;
            // Taken at the moment of the call: a 1 on the first launch proves that the window was
            // activated beforehand, where a 0 would mean the reverse order.
            activationsAtConfiguration.append(Window::Current().activationCount());
            // The coroutine runs up to its sleep and control comes back here, so App's launch can
            // return while the configuration is still under way.
            Platform::FireAndForget(slowConfiguration(&configurationsFinished), "configuration");
        });
    }

    // The order matters: App goes first, then the window, then the widgets whose deletion was put
    // off. The error handler is taken out last, so whatever the teardown reports still lands in
    // the list.
    void cleanup()
    {
        // Let a slow configuration end before its counter goes.
        QTRY_COMPARE(configurationsFinished, configurationsStarted);
        app.reset();
        Window::destroyCurrent();
        flushDeletions();
        Platform::Application::setUnhandledErrorHandler({});
    }

    void constructionProvidesAccentBrush()
    {
        QVERIFY(app->contentLoaded());
        QCOMPARE(Platform::Application::Current(), app.get());
        // The cast gives null when the resource is of another type, so the check below also guards
        // the call to color().
        const auto brush = std::dynamic_pointer_cast<Platform::SolidColorBrush>(
            app->Resources().Lookup(QStringLiteral("AppAccentBrush")));
        QVERIFY(brush);
        // The alpha part comes first, so 0xFF makes the brush opaque and the other three values
        // are red, green and blue.
        QCOMPARE(brush->color(), Platform::ColorHelper::FromArgb(0xFF, 0x00, 0x78, 0xD7));
    }

    void firstLaunchShowsPageAndStartsConfiguration_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::newRow("no arguments") << QString();
        QTest::newRow("arguments") << QStringLiteral("--open https://example.org/feed");
    }

    void firstLaunchShowsPageAndStartsConfiguration()
    {
        QFETCH(QString, arguments);
        app->launch(LaunchActivatedEventArgs(arguments));

        Frame *frame = rootFrame();
        QVERIFY(frame);
        // Exactly one handler: the launch hooked the frame it made, and did so once.
        QCOMPARE(frame->NavigationFailed.handlerCount(), 1);
        // The same page whatever the arguments; they arrive as its parameter.
        QVERIFY(dynamic_cast<TestPage *>(frame->Content()));
        QCOMPARE(TestPage::instances, 1);
        // A null QString compares equal to an empty one, so the row without arguments passes
        // whichever of the two the frame hands back.
        QCOMPARE(frame->navigationParameter().toString(), arguments);
        QCOMPARE(Window::Current().activationCount(), 1);
        QVERIFY(Window::Current().mainWindow()->isVisible());
        // Started after the activation, and not waited for.
        QCOMPARE(configurationsStarted, 1);
        QCOMPARE(activationsAtConfiguration, QList<int>{1});
        // Still 0 because launch returned during the 50 ms sleep. The QTRY_COMPARE below then runs
        // the event loop until the timer has fired and the count reaches 1.
        QCOMPARE(configurationsFinished, 0);
        QTRY_COMPARE(configurationsFinished, 1);
        QVERIFY(unhandled.isEmpty());
    }

    // A second launch repeats the activation and the configuration, but neither creates a page nor
    // navigates.
    void laterLaunchReusesFrameAndPage()
    {
        app->launch(LaunchActivatedEventArgs());
        Frame *frame = rootFrame();
        QWidget *page = frame->Content();

        app->launch(LaunchActivatedEventArgs(QStringLiteral("again")));

        QCOMPARE(rootFrame(), frame);
        QCOMPARE(frame->Content(), page);
        QCOMPARE(TestPage::instances, 1);
        // Still the empty parameter of the first launch: without a new navigation the text "again"
        // does not reach the frame.
        QCOMPARE(frame->navigationParameter().toString(), QString());
        QCOMPARE(frame->NavigationFailed.handlerCount(), 1);
        QCOMPARE(Window::Current().activationCount(), 2);
        QCOMPARE(configurationsStarted, 2);
        // The second entry is 2, so the later launch also activates the window before it starts
        // the configuration.
        QCOMPARE(activationsAtConfiguration, (QList<int>{1, 2}));
    }

    void prelaunchOnlyPreparesFrame()
    {
        // The second argument marks a prelaunch. It gets a hooked frame, but no page, no
        // activation and no configuration.
        app->launch(LaunchActivatedEventArgs(QStringLiteral("pre"), true));

        Frame *frame = rootFrame();
        QVERIFY(frame);
        QCOMPARE(frame->NavigationFailed.handlerCount(), 1);
        QCOMPARE(frame->Content(), nullptr);
        QCOMPARE(Window::Current().activationCount(), 0);
        QVERIFY(!Window::Current().mainWindow()->isVisible());
        QCOMPARE(configurationsStarted, 0);

        // The next normal launch finds that frame and does the rest.
        app->launch(LaunchActivatedEventArgs(QStringLiteral("now")));
        QCOMPARE(rootFrame(), frame);
        // Still one handler: the normal launch took over the prepared frame without hooking it a
        // second time, which would report each failure twice.
        QCOMPARE(frame->NavigationFailed.handlerCount(), 1);
        QVERIFY(dynamic_cast<TestPage *>(frame->Content()));
        // The page is first made by this launch, so it gets "now" and nothing of the earlier
        // "pre".
        QCOMPARE(frame->navigationParameter().toString(), QStringLiteral("now"));
        QCOMPARE(Window::Current().activationCount(), 1);
        QCOMPARE(configurationsStarted, 1);
    }

    void contentThatIsNotAFrameIsReplaced()
    {
        // QPointer turns null when the label is destroyed, which lets the end of the test prove
        // that the replaced content was deleted and not just detached.
        QPointer<QLabel> other = new QLabel(QStringLiteral("something else"));
        Window::Current().SetContent(other);

        app->launch(LaunchActivatedEventArgs());

        QVERIFY(rootFrame());
        QVERIFY(dynamic_cast<TestPage *>(rootFrame()->Content()));
        // Runs deletions put off with deleteLater, so the pointer can be judged here without going
        // back to the event loop.
        flushDeletions();
        QVERIFY(other.isNull());
    }

    // App attaches its failure handler only to a frame it creates, hence the count of 0. Whether
    // to navigate depends on the frame being empty, so the page is made all the same.
    void frameFoundWithoutPageIsNavigatedButNotHooked()
    {
        // A frame that the window held before App made one (not App's own).
        auto *frame = new Frame;
        Window::Current().SetContent(frame);

        app->launch(LaunchActivatedEventArgs());

        QCOMPARE(rootFrame(), frame);
        QCOMPARE(frame->NavigationFailed.handlerCount(), 0);
        QVERIFY(dynamic_cast<TestPage *>(frame->Content()));
    }

    void navigationFailureNamesThePage_data()
    {
        QTest::addColumn<bool>("activatorThrows");
        QTest::newRow("page makes nothing") << false;
        QTest::newRow("page construction fails") << true;
    }

    void navigationFailureNamesThePage()
    {
        QFETCH(bool, activatorThrows);
        // Replaces the activator that init installed. Returning null and throwing are the two ways
        // in which a page can fail to come into being.
        if (activatorThrows)
            app->setMainPageActivator([]() -> QWidget * { throw Platform::IoError(QStringLiteral("no form")); });
        else
            app->setMainPageActivator([]() -> QWidget * { return nullptr; });

        app->launch(LaunchActivatedEventArgs());

        // Both rows give one and the same message, which names the page type; the text "no form"
        // of the thrown error does not appear in it.
        QCOMPARE(unhandled, QStringList{QStringLiteral("Failed to load Page Tolvane.MainPage")});
        QVERIFY(rootFrame());
        QCOMPARE(rootFrame()->Content(), nullptr);
    }

    // The handler attached by the launch stays in force for later navigations, whichever type they
    // ask for.
    void hookedFrameReportsAnyTypeItCannotCreate()
    {
        app->launch(LaunchActivatedEventArgs());
        QWidget *page = rootFrame()->Content();

        // Navigate answers false and the error goes through the handler as well. The page shown
        // before stays in place, as the last check confirms.
        QVERIFY(!rootFrame()->Navigate(QStringLiteral("Tolvane.NoSuchPage")));

        QCOMPARE(unhandled, QStringList{QStringLiteral("Failed to load Page Tolvane.NoSuchPage")});
        QCOMPARE(rootFrame()->Content(), page);
    }

    void unhandledErrorEndsTheApplicationWithCode1()
    {
        // Without a handler of its own the application falls back to its default: log the error as
        // critical and exit.
        Platform::Application::setUnhandledErrorHandler({});
        // Besides keeping the line out of the results, this makes the test fail if the message
        // never comes.
        QTest::ignoreMessage(QtCriticalMsg, "Tolvane: unhandled error: Failed to load Page Tolvane.MainPage");
        QEventLoop loop;
        // Reported from inside the running loop, because a request to exit has no effect on a loop
        // that has not started.
        QTimer::singleShot(0, [] {
            Platform::Application::reportUnhandledError(
                std::make_exception_ptr(Platform::Error(QStringLiteral("Failed to load Page Tolvane.MainPage"))));
        });
        // A fallback: if nothing ends the loop within 5 seconds it returns -1, and the comparison
        // with 1 fails instead of hanging.
        QTimer::singleShot(5000, &loop, [&loop] { loop.exit(-1); });
        QCOMPARE(loop.exec(), 1);
    }

    void typeInformation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("system");
        QTest::newRow("main page") << QStringLiteral("Tolvane.MainPage") << true << false;
        QTest::newRow("page") << QStringLiteral("Windows.UI.Xaml.Controls.Page") << true << true;
        QTest::newRow("user control") << QStringLiteral("Windows.UI.Xaml.Controls.UserControl") << true << true;
        QTest::newRow("null") << QString() << false << false;
        QTest::newRow("empty") << QStringLiteral("") << false << false;
        // Names are matched with their case, so this spelling of a known page finds nothing.
        QTest::newRow("other case") << QStringLiteral("tolvane.mainpage") << false << false;
        QTest::newRow("unknown") << QStringLiteral("Tolvane.SettingsPage") << false << false;
    }

    void typeInformation()
    {
        QFETCH(QString, name);
        QFETCH(bool, known);
        QFETCH(bool, system);
        const Platform::XamlType *type = app->GetXamlType(name);
        QCOMPARE(type != nullptr, known);
        // Unknown names give a null pointer, and the comparison above has already settled those
        // rows.
        if (type) {
            QCOMPARE(type->FullName(), name);
            QCOMPARE(type->IsSystemType(), system);
            QVERIFY(type->IsConstructible());
        }
        QVERIFY(app->GetXmlnsDefinitions().isEmpty());
    }

    // The lookup by meta-object leads to the same entry as the lookup by name. A class that is not
    // registered, such as QObject, gives null.
    void typeInformationByType()
    {
        const Platform::XamlType *type = app->GetXamlType(MainPage::staticMetaObject);
        QVERIFY(type);
        QCOMPARE(type->FullName(), QStringLiteral("Tolvane.MainPage"));
        QCOMPARE(type->BaseTypeName(), QStringLiteral("Windows.UI.Xaml.Controls.Page"));
        QCOMPARE(app->GetXamlType(QObject::staticMetaObject), nullptr);
    }

    void suspensionCompletesAtOnceAndWritesNothing()
    {
        Testing::IsolatedAppData data;
        const QStringList before = filesUnder(data.path());
        // -1 cannot come from a count, so it tells a handler that never ran from one that saw 0.
        int takenSeen = -1;
        int pendingSeen = -1;
        // Runs right after App's handler, with the same arguments.
        app->Suspending.add([&](QObject *, const Platform::SuspendingEventArgs &e) {
            takenSeen = e.SuspendingOperation().deferrals().taken();
            pendingSeen = e.SuspendingOperation().deferrals().pending();
        });

        QVERIFY(app->suspend());

        // One deferral taken and none pending means that App's handler asked for time and gave it
        // back before it returned, so the suspension has nothing left to wait for.
        QCOMPARE(takenSeen, 1);
        QCOMPARE(pendingSeen, 0);
        QCOMPARE(filesUnder(data.path()), before);
    }

    void backgroundActivation_data()
    {
        QTest::addColumn<bool>("hasInstance");
        QTest::addColumn<bool>("hasTask");
        QTest::addColumn<QString>("taskName");
        QTest::addColumn<Refresh>("outcome");
        // The expected result: true only where an instance has a task with exactly the live tile's
        // name. How the refresh ends plays no part in it.
        QTest::addColumn<bool>("refreshes");

        const QString name = QStringLiteral("Tolvane.LiveTileUpdate");
        QTest::newRow("no task instance") << false << false << name << Refresh::Succeeds << false;
        QTest::newRow("no task") << true << false << name << Refresh::Succeeds << false;
        QTest::newRow("other task") << true << true << QStringLiteral("Other.Task") << Refresh::Succeeds << false;
        QTest::newRow("name in other case") << true << true << QStringLiteral("tolvane.livetileupdate")
                                            << Refresh::Succeeds << false;
        QTest::newRow("empty name") << true << true << QString() << Refresh::Succeeds << false;
        QTest::newRow("refresh succeeds") << true << true << name << Refresh::Succeeds << true;
        QTest::newRow("refresh succeeds later") << true << true << name << Refresh::SucceedsLater << true;
        QTest::newRow("refresh fails") << true << true << name << Refresh::FailsWithError << true;
        QTest::newRow("refresh throws a non-error") << true << true << name << Refresh::FailsWithAnything << true;
        QTest::newRow("refresh fails later") << true << true << name << Refresh::FailsLater << true;
    }

    void backgroundActivation()
    {
        QFETCH(bool, hasInstance);
        QFETCH(bool, hasTask);
        QFETCH(QString, taskName);
        QFETCH(Refresh, outcome);
        QFETCH(bool, refreshes);

        int calls = 0;
        app->setLiveTileRefresher([outcome, &calls] { return refresh(outcome, &calls); });
        QStringList escaped;
        // The hook's lambda captures nothing and reaches the list through this static pointer. It
        // is set anew for each row, because the list of the previous row is gone.
        static QStringList *escapedSink = nullptr;
        escapedSink = &escaped;
        Platform::setEscapedFailureHook([](const QString &, const QString &message) { escapedSink->append(message); });

        std::shared_ptr<IBackgroundTaskInstance> instance;
        if (hasInstance)
            instance = std::make_shared<IBackgroundTaskInstance>(
                hasTask ? std::make_shared<IBackgroundTaskRegistration>(taskName) : nullptr);
        // The callback is set before the activation, since a refresh that ends at once can
        // complete its deferral within that call.
        bool allCompleted = false;
        if (instance)
            instance->deferrals().setOnAllCompleted([&allCompleted] { allCompleted = true; });

        app->activateInBackground(BackgroundActivatedEventArgs(instance));

        // Where no refresh is due, App must not take a deferral either.
        if (!refreshes) {
            QCOMPARE(calls, 0);
            if (instance)
                QCOMPARE(instance->deferrals().taken(), 0);
        } else {
            QCOMPARE(calls, 1);
            QCOMPARE(instance->deferrals().taken(), 1);
            // The deferral has to be completed after failures too. For the "Later" outcomes this
            // runs the event loop until the 30 ms sleep is over.
            QTRY_VERIFY(allCompleted);
            QCOMPARE(instance->deferrals().pending(), 0);
        }
        // Gives a failure that surfaces late the time to reach the hook before the list is
        // checked.
        Testing::spin(50);
        // Failures of the refresh are swallowed, not merely contained.
        QCOMPARE(escaped, QStringList());
        // The sink points to a local list, so the hook must be gone before this function returns.
        Platform::setEscapedFailureHook(nullptr);
        QVERIFY(!Window::Current().mainWindow()->isVisible());
    }

    void backgroundActivationFromRegistration_data()
    {
        QTest::addColumn<QString>("registeredName");
        QTest::addColumn<bool>("needsInternet");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("activated");
        QTest::addColumn<QString>("taskName"); // of the activation's task; empty: no task

        const QString name = QStringLiteral("Tolvane.LiveTileUpdate");
        QTest::newRow("registered") << name << false << false << true << name;
        QTest::newRow("needs internet, online") << name << true << true << true << name;
        // An unmet condition gives no activation at all, unlike the rows below, where there is an
        // activation but its instance has no task.
        QTest::newRow("needs internet, offline") << name << true << false << false << QString();
        QTest::newRow("not registered") << QString() << false << true << true << QString();
        // The machine is offline and the registered task needs internet, yet an activation comes:
        // the condition belongs to the other task and does not hold back this one.
        QTest::newRow("other task registered") << QStringLiteral("Other.Task") << true << false << true << QString();
    }

    void backgroundActivationFromRegistration()
    {
        QFETCH(QString, registeredName);
        QFETCH(bool, needsInternet);
        QFETCH(bool, online);
        QFETCH(bool, activated);
        QFETCH(QString, taskName);
        namespace Tasks = Platform::BackgroundTasks;
        QTemporaryDir units;
        // Points the lookup to an empty folder, so that units registered on the machine running
        // the test cannot change the result.
        Tasks::setUnitFolder(units.path());
        Platform::setInternetAvailabilityCheck([online] { return online; });
        if (!registeredName.isEmpty()) {
            QList<Platform::SystemConditionType> conditions;
            if (needsInternet)
                conditions.append(Platform::SystemConditionType::InternetAvailable);
            // The timer file alone stands for the registration here: the lookup finds the task by
            // its file name and the conditions in its text.
            QFile timer(units.filePath(Tasks::unitBaseName(registeredName) + QStringLiteral(".timer")));
            QVERIFY(timer.open(QIODevice::WriteOnly));
            timer.write(Tasks::timerUnitText(registeredName, Platform::TimeTrigger(30, false), conditions).toUtf8());
        }

        const auto activation = Platform::Application::backgroundActivationFor(QStringLiteral("Tolvane.LiveTileUpdate"));

        // Both overrides end before the checks, because a failing QCOMPARE returns from the
        // function at once and would leave them in force.
        Tasks::setUnitFolder({});
        Platform::setInternetAvailabilityCheck({});
        QCOMPARE(activation.has_value(), activated);
        if (activation) {
            QVERIFY(activation->TaskInstance());
            const auto task = activation->TaskInstance()->Task();
            // A missing task is turned into an empty name, which is how the data table writes "no
            // task".
            QCOMPARE(task ? task->Name() : QString(), taskName);
        }
    }

    // The test's own main has already created the application object, so Start has to refuse. If
    // it did not throw, the message would stay empty and the check would fail.
    void startFailsWhenQtApplicationExists()
    {
        QString message;
        try {
            Platform::Application::Start([](const auto &) {});
        } catch (const Platform::Error &e) {
            message = e.message();
        }
        QVERIFY2(message.contains(QStringLiteral("Qt application object")), qPrintable(message));
    }

    // Last: once the Qt application has quit, it stays closing down.
    void quittingRaisesOneSuspension()
    {
        int suspensions = 0;
        int pendingSeen = -1;
        app->Suspending.add([&](QObject *, const Platform::SuspendingEventArgs &e) {
            ++suspensions;
            pendingSeen = e.SuspendingOperation().deferrals().pending();
        });
        // Queued so that it runs inside exec; a quit before the loop has started would be lost.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        // Exactly one: quitting raises the event, and the later steps of closing down do not raise
        // it again. As with a direct suspend, App's deferral is already completed by then.
        QCOMPARE(suspensions, 1);
        QCOMPARE(pendingSeen, 0);
    }
};

// The tests create widgets and a window, so this main has to provide a full QApplication.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
