#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace Tolvane::Platform {

// Fixed numbers: a status means the same wherever it is compared or shown as one.
enum class BackgroundAccessStatus : int {
    Unspecified = 0,
    AllowedWithAlwaysOnRealTimeConnectivity = 1,
    AllowedMayUseActiveRealTimeConnectivity = 2,
    Denied = 3,
    AlwaysAllowed = 4,
    AllowedSubjectToSystemPolicy = 5,
    DeniedBySystemPolicy = 6,
    DeniedByUser = 7,
};

enum class SystemConditionType : int {
    Invalid = 0,
    UserPresent = 1,
    UserNotPresent = 2,
    InternetAvailable = 3,
    InternetNotAvailable = 4,
};

class BackgroundExecutionManager {
public:
    // AlwaysAllowed when the systemd user manager answers, DeniedBySystemPolicy when
    // it cannot be reached (no systemctl, no user session bus, no manager).
    static QCoro::Task<BackgroundAccessStatus> RequestAccessAsync();
    // Tests answer with a fixed status instead (std::nullopt asks the system again).
    static void setAccessStatusForTests(std::optional<BackgroundAccessStatus> status);
};

// Fires periodically, no more often than every FreshnessTime minutes; a one-shot
// trigger fires once, FreshnessTime minutes after registration. A freshness under
// 15 minutes is refused (ArgumentError), so no caller can make a background
// refresh run more often than every quarter of an hour.
class TimeTrigger {
public:
    TimeTrigger(quint32 freshnessTime, bool oneShot);
    quint32 FreshnessTime() const { return m_freshness; }
    bool OneShot() const { return m_oneShot; }

private:
    quint32 m_freshness;
    bool m_oneShot;
};

class SystemCondition {
public:
    explicit SystemCondition(SystemConditionType type) : m_type(type) {}
    SystemConditionType ConditionType() const { return m_type; }

private:
    SystemConditionType m_type;
};

// A registered task: a pair of systemd user units in the unit folder,
// tolvane-<name>.timer and tolvane-<name>.service, the service starting this
// program with --background-task=<name>.
class BackgroundTaskRegistration {
public:
    // Every registration of the application, by task id (the units' base name).
    // Throws IoError when the unit folder cannot be read.
    static QMap<QString, BackgroundTaskRegistration> AllTasks();

    const QString &Name() const { return m_name; }
    const QString &TaskId() const { return m_taskId; }
    // The conditions the units record, for the activation to check.
    const QList<SystemConditionType> &Conditions() const { return m_conditions; }

    // Removes the registration at once: the timer's enablement link and both unit
    // files (IoError when one cannot be removed). Stopping the timer (and with
    // cancel a running instance) and reloading the user manager follow in the
    // background; a failure there is logged, the files are gone either way.
    void Unregister(bool cancel);

    // Completes when the user manager has taken this registration (reloaded and
    // the timer enabled and started); fails with the command's output otherwise.
    // Immediately done for a registration read by AllTasks.
    QCoro::Task<> AppliedAsync() const;

    // The outcome of the systemd commands, once known (internal).
    struct Pending;

private:
    friend class BackgroundTaskBuilder;
    QString m_name;
    QString m_taskId;
    QList<SystemConditionType> m_conditions;
    std::shared_ptr<Pending> m_pending;
};

class BackgroundTaskBuilder {
public:
    void SetName(const QString &name) { m_name = name; }
    const QString &Name() const { return m_name; }
    void SetTrigger(const TimeTrigger &trigger) { m_trigger = trigger; }
    void AddCondition(const SystemCondition &condition) { m_conditions.append(condition.ConditionType()); }

    // Writes the units (replacing those of a task with the same name) at once, then
    // has the user manager reload and enable --now the timer, in order with every
    // other registry change of this process. Throws ArgumentError without a usable
    // name or a trigger, IoError when a unit cannot be written; the outcome of the
    // systemd commands comes through AppliedAsync().
    BackgroundTaskRegistration Register();

private:
    QString m_name;
    std::optional<TimeTrigger> m_trigger;
    QList<SystemConditionType> m_conditions;
};

namespace BackgroundTasks {
// $XDG_CONFIG_HOME/systemd/user unless set (tests). Empty restores the default.
QString unitFolder();
void setUnitFolder(const QString &path);
// The program the service starts: the running executable unless set (tests).
QString executablePath();
void setExecutablePath(const QString &path);

// "tolvane-" and the name with every character outside [A-Za-z0-9_.:] written as
// \xNN (of its UTF-8 bytes), as systemd-escape does; a leading "." too.
QString unitBaseName(const QString &taskName);
// One command-line word as systemd reads it in ExecStart= (quoted when needed,
// with %, $, backslash, quotes and control characters escaped).
QString quoteExecArgument(const QString &argument);
QString timerUnitText(const QString &taskName, const TimeTrigger &trigger, const QList<SystemConditionType> &conditions);
QString serviceUnitText(const QString &taskName, const QString &executable, const QList<SystemConditionType> &conditions);

// Completes when every registry change made so far has reached the user manager
// (failures are not reported here). For tests and for an orderly exit.
QCoro::Task<> whenIdleAsync();
} // namespace BackgroundTasks

} // namespace Tolvane::Platform
