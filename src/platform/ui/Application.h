#pragma once

#include "platform/Resources.h"
#include "platform/ui/ActivationArgs.h"
#include "platform/ui/Event.h"

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace Tolvane::Platform {

struct ApplicationInitializationCallbackParams {};
// Constructs the application object (a subclass of Application) with new; the
// platform owns it from then on.
using ApplicationInitializationCallback = std::function<void(const ApplicationInitializationCallbackParams &)>;

// The application model over Qt: one Qt application object, one window, launches,
// background activations and suspension. A subclass overrides OnLaunched and
// OnBackgroundActivated. Needs an existing QCoreApplication (Start makes it).
class Application : public QObject {
    Q_OBJECT
public:
    Application();
    ~Application() override;

    // The application's id on the desktop: the name of its desktop entry, icon
    // and metadata, and its window class.
    static inline const QString DesktopId = QStringLiteral("io.github.tolvane.Tolvane");

    // The one application object, or null before it exists.
    static Application *Current();
    ResourceDictionary &Resources() { return applicationResources(); }

    // Raised when the session ends or the application quits. Linux cannot hold
    // either up, so a deferral that is not completed at once is only reported.
    Event<QObject *, const SuspendingEventArgs &> Suspending;

    // Keeps argc and argv for the Qt application object; main calls it first.
    static void setCommandLine(int &argc, char **argv);

    // Runs the application: makes the Qt application object (a failure ends
    // start-up with an Error that names it), calls the callback that constructs
    // the application object and runs the event loop. The command line selects
    // the entry path:
    //   (none)                  a launch; a second start hands its launch to the
    //                           running process and returns 0
    //   --background-task=NAME  a background activation, without a window; returns
    //                           once its deferrals are completed
    //   --tile                  prints the tile's headline and returns
    // Returns the exit code.
    static int Start(ApplicationInitializationCallback callback);

    // What happens to a failure that nothing in the application handled (a failed
    // navigation, say): by default it is reported with qCritical and the
    // application exits with code 1. Tests observe it instead.
    using UnhandledErrorHandler = std::function<void(const QString &message)>;
    static void setUnhandledErrorHandler(UnhandledErrorHandler handler);
    static void reportUnhandledError(std::exception_ptr error);

    // The platform side of the life cycle (public for tests).
    void launch(const LaunchActivatedEventArgs &args);
    void activateInBackground(const BackgroundActivatedEventArgs &args);
    // The activation for a start with --background-task=NAME: its task is the
    // registration of that name (null when none is registered, as for a start by
    // hand); none at all while a condition of the registration does not hold.
    static std::optional<BackgroundActivatedEventArgs> backgroundActivationFor(const QString &taskName);
    // Raises Suspending; true when every deferral was completed before it returned.
    bool suspend();

protected:
    virtual void OnLaunched(LaunchActivatedEventArgs args);
    // The base does nothing.
    virtual void OnBackgroundActivated(BackgroundActivatedEventArgs args);

private:
    bool m_suspendedSinceLaunch = false;
};

} // namespace Tolvane::Platform
