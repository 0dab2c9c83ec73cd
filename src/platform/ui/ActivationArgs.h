#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace Tolvane::Platform {

// A launch: a start of the program, or a later start handed over to the running one.
class LaunchActivatedEventArgs {
public:
    explicit LaunchActivatedEventArgs(QString arguments = {}, bool prelaunchActivated = false)
        : m_arguments(std::move(arguments)), m_prelaunchActivated(prelaunchActivated) {}

    // Linux has no prelaunch: the platform always passes false.
    bool PrelaunchActivated() const { return m_prelaunchActivated; }
    // The command line after the program name, joined with spaces (may be empty).
    const QString &Arguments() const { return m_arguments; }

private:
    QString m_arguments;
    bool m_prelaunchActivated;
};

// Keeps an operation of the platform alive until Complete is called. Completing
// twice counts once.
class Deferral {
public:
    explicit Deferral(std::function<void()> onComplete) : m_onComplete(std::move(onComplete)) {}
    void Complete();
    bool isCompleted() const { return m_completed; }

private:
    std::function<void()> m_onComplete;
    bool m_completed = false;
};

// Counts the deferrals taken from one operation and tells when all are completed.
class DeferralCounter : public std::enable_shared_from_this<DeferralCounter> {
public:
    std::shared_ptr<Deferral> take();
    int taken() const { return m_taken; }
    int pending() const { return m_taken - m_completed; }
    // Called once the last pending deferral is completed.
    void setOnAllCompleted(std::function<void()> callback) { m_onAllCompleted = std::move(callback); }

private:
    int m_taken = 0;
    int m_completed = 0;
    std::function<void()> m_onAllCompleted;
};

using SuspendingDeferral = Deferral;

class SuspendingOperation {
public:
    std::shared_ptr<SuspendingDeferral> GetDeferral() { return m_deferrals->take(); }
    const DeferralCounter &deferrals() const { return *m_deferrals; }

private:
    std::shared_ptr<DeferralCounter> m_deferrals = std::make_shared<DeferralCounter>();
};

class SuspendingEventArgs {
public:
    Platform::SuspendingOperation &SuspendingOperation() const { return *m_operation; }

private:
    std::shared_ptr<Platform::SuspendingOperation> m_operation = std::make_shared<Platform::SuspendingOperation>();
};

// The registration that caused a background activation.
class IBackgroundTaskRegistration {
public:
    explicit IBackgroundTaskRegistration(QString name) : m_name(std::move(name)) {}
    const QString &Name() const { return m_name; }

private:
    QString m_name;
};

using BackgroundTaskDeferral = Deferral;

// One run of a background task. The activation lasts until every deferral taken
// from it is completed, or until the activation handler returns when none was taken.
class IBackgroundTaskInstance {
public:
    explicit IBackgroundTaskInstance(std::shared_ptr<IBackgroundTaskRegistration> task)
        : m_task(std::move(task)) {}
    // May be null.
    std::shared_ptr<IBackgroundTaskRegistration> Task() const { return m_task; }
    std::shared_ptr<BackgroundTaskDeferral> GetDeferral() { return m_deferrals->take(); }
    DeferralCounter &deferrals() { return *m_deferrals; }

private:
    std::shared_ptr<IBackgroundTaskRegistration> m_task;
    std::shared_ptr<DeferralCounter> m_deferrals = std::make_shared<DeferralCounter>();
};

class BackgroundActivatedEventArgs {
public:
    explicit BackgroundActivatedEventArgs(std::shared_ptr<IBackgroundTaskInstance> taskInstance = {})
        : m_taskInstance(std::move(taskInstance)) {}
    // May be null.
    std::shared_ptr<IBackgroundTaskInstance> TaskInstance() const { return m_taskInstance; }

private:
    std::shared_ptr<IBackgroundTaskInstance> m_taskInstance;
};

} // namespace Tolvane::Platform
