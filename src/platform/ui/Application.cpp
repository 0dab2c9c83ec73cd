/*
 * Runs the program in one of three ways chosen from the command line: a launch with a window, a
 * single background task, or printing the tile's headline. Start creates the matching Qt
 * application object first, because the Application constructor asserts that one exists. The
 * launch and task paths then let the callback construct the Application, which registers itself in
 * g_current, and take ownership of it from there. A launch lasts as long as the event loop, a task
 * run until its deferrals are completed, and the headline needs neither loop nor Application.
 */
#include "platform/ui/Application.h"

#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/background/BackgroundTasks.h"
#include "platform/background/Connectivity.h"
#include "platform/tile/TileUpdates.h"
#include "platform/ui/SingleInstance.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <memory>

Q_LOGGING_CATEGORY(lcApplication, "tolvane.platform.application")

namespace Tolvane::Platform {

namespace {
// Not an owner: the constructor sets it and the destructor clears it, while constructApplication's
// unique_ptr holds the object.
Application *g_current = nullptr;
Application::UnhandledErrorHandler g_unhandledErrorHandler;

// Upper bound, in milliseconds, on how long finishBackgroundTaskChanges can hold up the exit.
constexpr int FinishChangesTimeoutMs = 10'000;

// Used until setCommandLine is called. Qt keeps referring to argc and argv for the life of its
// application object, so they need static storage.
int g_fallbackArgc = 1;
char g_programName[] = "tolvane";
char *g_fallbackArgv[] = {g_programName, nullptr};
int *g_argc = &g_fallbackArgc;
char **g_argv = g_fallbackArgv;

// Ends the event loop with that code, also when it has not started yet.
void exitSoon(int code)
{
    // QCoreApplication::exit has no effect before exec() runs; a queued call waits in the event
    // queue until the loop picks it up.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
                              Qt::QueuedConnection);
}

struct EntryPath {
    enum Kind { Launch, BackgroundTask, Tile } kind = Launch;
    QString taskName;
};

EntryPath entryPathOf(int argc, char **argv)
{
    static const QByteArray taskOption = "--background-task=";
    EntryPath path;
    // Starts at 1 to skip the program name. The last matching option decides the kind: "--tile
    // --background-task=Sync" runs the task "Sync", the reverse order prints the tile. Other
    // arguments leave the kind alone.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith(taskOption)) {
            path.kind = EntryPath::BackgroundTask;
            path.taskName = QString::fromLocal8Bit(arg.mid(taskOption.size()));
        } else if (arg == "--tile") {
            path.kind = EntryPath::Tile;
        }
    }
    return path;
}

std::unique_ptr<QCoreApplication> createQtApplication(bool withWindow)
{
    // Qt allows one application object per process.
    if (QCoreApplication::instance())
        throw Error(QStringLiteral("Start-up failed: creating the Qt application object: one exists already"));
    // X11 gives a window the class of RESOURCE_NAME (else the program's name);
    // the desktop entry's StartupWMClass names the application's id.
    const bool setsWindowClass = withWindow && !qEnvironmentVariableIsSet("RESOURCE_NAME");
    if (setsWindowClass)
        qputenv("RESOURCE_NAME", Application::DesktopId.toUtf8());
    std::unique_ptr<QCoreApplication> app;
    try {
        if (withWindow)
            app = std::make_unique<QApplication>(*g_argc, g_argv);
        else
            app = std::make_unique<QCoreApplication>(*g_argc, g_argv);
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Start-up failed: creating the Qt application object: %1")
                        .arg(errorMessage(e)));
    }
    QCoreApplication::setApplicationName(QStringLiteral("Tolvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVANE_VERSION));
    if (withWindow)
        QGuiApplication::setDesktopFileName(Application::DesktopId);
    return app;
}

// The launch arguments: the command line after the program name, without the
// options Qt took for itself.
QString launchArguments()
{
    return QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
}

std::unique_ptr<Application> constructApplication(const ApplicationInitializationCallback &callback)
{
    // The callback has to create the Application with new: its constructor fills g_current, and
    // the unique_ptr returned below deletes it.
    callback(ApplicationInitializationCallbackParams{});
    if (!g_current)
        throw Error(QStringLiteral("Start-up failed: the start callback made no application object"));
    return std::unique_ptr<Application>(g_current);
}

// Registry changes (the live-tile switch, the launch's task configuration) reach
// the user manager in the background; give them a moment to land before exiting.
void finishBackgroundTaskChanges()
{
    struct Wait {
        // Becomes null when the loop is destroyed, so a task that finishes after the time-out does
        // not touch a dead loop.
        QPointer<QEventLoop> loop;
        bool idle = false;
    };
    QEventLoop loop;
    const auto wait = std::make_shared<Wait>(Wait{&loop});
    // Shared, not on this stack: after a time-out the task may still finish later.
    const auto waitForIdle = [](std::shared_ptr<Wait> wait) -> QCoro::Task<> {
        // The state comes in as a parameter, not a capture: a coroutine keeps its parameters in
        // its own frame, whereas captures would die with the lambda object when this function
        // returns.
        co_await BackgroundTasks::whenIdleAsync();
        wait->idle = true;
        if (wait->loop)
            wait->loop->quit();
    };
    FireAndForget(waitForIdle(wait), "background task changes");
    // If the task finished without suspending, its quit() came before exec() and had no effect;
    // waiting now would last the full time-out.
    if (wait->idle)
        return;
    QTimer::singleShot(FinishChangesTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

int runLaunch(const ApplicationInitializationCallback &callback)
{
    const QString arguments = launchArguments();
    SingleInstance instance(SingleInstance::defaultServerName());
    // Decided before the Application is constructed, so a start that was handed over ends here
    // without running the callback.
    switch (instance.claim(arguments)) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Unresponsive:
        throw Error(QStringLiteral("Tolvane is already running but does not answer; end it and start again"));
    case SingleInstance::Role::Primary:
    case SingleInstance::Role::Alone:
        break;
    }

    // Declared after the instance and so destroyed before it; as the context object of the
    // connections below, it also ends them when it goes.
    const auto app = constructApplication(callback);
    QObject::connect(&instance, &SingleInstance::launchReceived, app.get(), [&app](const QString &args) {
        app->launch(LaunchActivatedEventArgs(args));
    });
    // The zero timer delays the first launch until the event loop runs, so that a quit requested
    // inside OnLaunched takes effect.
    QTimer::singleShot(0, app.get(), [&app, arguments] {
        app->launch(LaunchActivatedEventArgs(arguments));
        // The window has taken its class; the browser and the web engine's
        // helpers started later must not inherit it.
        if (qgetenv("RESOURCE_NAME") == Application::DesktopId.toUtf8())
            qunsetenv("RESOURCE_NAME");
    });
    const int code = QCoreApplication::exec();
    instance.release();
    Window::destroyCurrent();
    // Runs a loop of its own, as the main one has already ended.
    finishBackgroundTaskChanges();
    return code;
}

int runBackgroundTask(const ApplicationInitializationCallback &callback, const QString &taskName)
{
    const auto activation = Application::backgroundActivationFor(taskName);
    // A task skipped for lack of internet counts as a normal run, hence code 0.
    if (!activation)
        return 0;
    const auto app = constructApplication(callback);
    const auto instance = activation->TaskInstance();
    // Set before the activation, because the handler may complete its last deferral before it
    // returns.
    instance->deferrals().setOnAllCompleted([] { exitSoon(0); });
    app->activateInBackground(*activation);
    // Covers both no deferral taken and all of them already completed. With two taken and one
    // completed, pending() is 1 and the event loop keeps the process alive for the other.
    if (instance->deferrals().pending() == 0)
        return 0;
    return QCoreApplication::exec();
}

int printTileHeadline()
{
    const QString text = tileHeadlineText();
    if (!text.isEmpty())
        std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    return 0;
}

} // namespace

Application::Application()
{
    Q_ASSERT_X(QCoreApplication::instance(), "Application", "needs the Qt application object");
    Q_ASSERT_X(!g_current, "Application", "only one application object");
    g_current = this;
    // Null in a background task run, which has only a QCoreApplication and therefore no session
    // commit request to listen to.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this, [this] {
            suspend();
        });
    }
    // Quitting after the session's commit request is the same suspension, raised once.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        // launch() clears the flag, so a launch that arrives after a commit request makes quitting
        // suspend again.
        if (!m_suspendedSinceLaunch)
            suspend();
    });
}

Application::~Application()
{
    if (g_current == this)
        g_current = nullptr;
}

Application *Application::Current()
{
    return g_current;
}

// Keeps a reference to argc and the argv pointer without copying, so both must outlive the Qt
// application object. Call it before Start, which reads them.
void Application::setCommandLine(int &argc, char **argv)
{
    g_argc = &argc;
    g_argv = argv;
}

void Application::OnLaunched(LaunchActivatedEventArgs)
{
}

void Application::OnBackgroundActivated(BackgroundActivatedEventArgs)
{
}

void Application::launch(const LaunchActivatedEventArgs &args)
{
    m_suspendedSinceLaunch = false;
    OnLaunched(args);
}

void Application::activateInBackground(const BackgroundActivatedEventArgs &args)
{
    OnBackgroundActivated(args);
}

// Does not wait for deferrals: one still pending when the handlers have returned is logged and
// makes the result false.
bool Application::suspend()
{
    m_suspendedSinceLaunch = true;
    const SuspendingEventArgs args;
    try {
        Suspending.raise(this, args);
    } catch (...) {
        // Reported here so that the exception does not pass through the Qt signal that triggered
        // the suspension; the deferral check below still runs.
        reportUnhandledError(std::current_exception());
    }
    const bool completed = args.SuspendingOperation().deferrals().pending() == 0;
    if (!completed)
        qCWarning(lcApplication) << "a suspension deferral was not completed before the handler returned";
    return completed;
}

void Application::setUnhandledErrorHandler(UnhandledErrorHandler handler)
{
    g_unhandledErrorHandler = std::move(handler);
}

void Application::reportUnhandledError(std::exception_ptr error)
{
    const QString message = errorMessage(error);
    // With a handler installed the program carries on after the error; without one it is logged
    // and the event loop ends with code 1.
    if (g_unhandledErrorHandler) {
        g_unhandledErrorHandler(message);
        return;
    }
    qCritical().noquote() << "Tolvane: unhandled error:" << message;
    exitSoon(1);
}

// Gives nothing only when the named task requires internet and there is none. An unknown name or
// unreadable registrations still give an activation, but its Task() is null, which
// OnBackgroundActivated has to expect.
std::optional<BackgroundActivatedEventArgs> Application::backgroundActivationFor(const QString &taskName)
{
    std::shared_ptr<IBackgroundTaskRegistration> task;
    try {
        const auto registrations = BackgroundTaskRegistration::AllTasks();
        for (const BackgroundTaskRegistration &registration : registrations) {
            if (registration.Name() != taskName)
                continue;
            if (registration.Conditions().contains(SystemConditionType::InternetAvailable) && !isInternetAvailable()) {
                qCInfo(lcApplication).noquote() << "background task" << taskName << "skipped: no internet";
                return std::nullopt;
            }
            task = std::make_shared<IBackgroundTaskRegistration>(registration.Name());
            break;
        }
    } catch (const std::exception &e) {
        qCWarning(lcApplication).noquote() << "cannot read the background task registrations:" << errorMessage(e);
    }
    return BackgroundActivatedEventArgs(std::make_shared<IBackgroundTaskInstance>(task));
}

int Application::Start(ApplicationInitializationCallback callback)
{
    // Read from the raw arguments, since the path decides which kind of Qt application object is
    // created: only a launch gets a QApplication.
    const EntryPath path = entryPathOf(*g_argc, g_argv);
    // Held here so that it outlives the Application and the window, which are destroyed inside the
    // run functions.
    const auto qtApp = createQtApplication(path.kind == EntryPath::Launch);
    switch (path.kind) {
    case EntryPath::Tile:
        return printTileHeadline();
    case EntryPath::BackgroundTask:
        return runBackgroundTask(callback, path.taskName);
    case EntryPath::Launch:
        break;
    }
    return runLaunch(callback);
}

} // namespace Tolvane::Platform
