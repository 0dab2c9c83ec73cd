/*
 * Registers background tasks as pairs of systemd user units and lists or removes them again, with
 * the unit folder itself as the registry. Register and Unregister change the files synchronously,
 * then hand the matching systemctl commands to runQueued, which works through them under one
 * process-wide lock. AllTasks rebuilds registrations from the timer files alone, using the
 * X-Tolvane lines that unitHeader wrote into them. A registration made by Register shares a
 * Pending object with its queued commands, and AppliedAsync reads the outcome from there.
 */
#include "platform/background/BackgroundTasks.h"

#include "platform/Async.h"
#include "platform/AsyncLock.h"
#include "platform/Error.h"
#include "platform/Storage.h"
#include "platform/background/CommandRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>

namespace Tolvane::Platform {

// Whether the systemd commands of a registration have been carried out yet.
struct BackgroundTaskRegistration::Pending {
    // Set together with error while runQueued still holds the queue lock, so whoever gets the lock
    // afterwards sees both values settled.
    bool done = false;
    // Null after success. It stays stored, so each AppliedAsync call on any copy of the
    // registration reports the same failure.
    std::exception_ptr error;
};

namespace {

const QString Systemctl = QStringLiteral("systemctl");
// systemd ignores keys that begin with X-, so these two lines can carry the application's own data
// inside a valid unit file. The name is stored here in plain form because the file name holds only
// its escaped form.
const QString TaskNameKey = QStringLiteral("X-Tolvane-TaskName=");
const QString ConditionsKey = QStringLiteral("X-Tolvane-Conditions=");

// Process-wide replacements for the real environment. An empty string or an unset status means the
// real value is used.
struct Overrides {
    QString unitFolder;
    QString executable;
    std::optional<BackgroundAccessStatus> accessStatus;
};
Overrides &overrides()
{
    static Overrides o;
    return o;
}

// Every change of the registry reaches the user manager in the order it was made,
// one command after another, so overlapping register/unregister calls end in the
// state of the last call.
AsyncLock &commandQueue()
{
    // Held by runQueued for a whole batch of commands; AppliedAsync and whenIdleAsync take it
    // merely to wait for their turn.
    static AsyncLock lock;
    return lock;
}

QString conditionName(SystemConditionType type)
{
    switch (type) {
    case SystemConditionType::UserPresent: return QStringLiteral("UserPresent");
    case SystemConditionType::UserNotPresent: return QStringLiteral("UserNotPresent");
    case SystemConditionType::InternetAvailable: return QStringLiteral("InternetAvailable");
    case SystemConditionType::InternetNotAvailable: return QStringLiteral("InternetNotAvailable");
    case SystemConditionType::Invalid: break;
    }
    // Invalid still gets a word in the unit file, but conditionFromName does not accept that word,
    // so such a condition disappears when AllTasks reads the unit back.
    return QStringLiteral("Invalid");
}

// Inverse of conditionName for the four real conditions, built on that function so the two
// spellings cannot drift apart. Unknown words give nullopt and the caller skips them.
std::optional<SystemConditionType> conditionFromName(QStringView name)
{
    for (auto type : {SystemConditionType::UserPresent, SystemConditionType::UserNotPresent,
                      SystemConditionType::InternetAvailable, SystemConditionType::InternetNotAvailable}) {
        if (name == conditionName(type))
            return type;
    }
    return std::nullopt;
}

// Gives, for example, "UserPresent InternetAvailable". A space can separate the names because none
// contains one, and AllTasks splits on it. Order and duplicates are kept.
QString conditionsLine(const QList<SystemConditionType> &conditions)
{
    QStringList names;
    for (auto type : conditions)
        names.append(conditionName(type));
    return names.join(QLatin1Char(' '));
}

// Description= takes specifiers; nothing else in the names needs escaping because
// names with control characters are refused.
QString escapeSpecifiers(QString text)
{
    return text.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// Both units of a pair begin with this same header, though AllTasks reads it from the timer only.
QString unitHeader(const QString &taskName, const QList<SystemConditionType> &conditions)
{
    QString text = QStringLiteral("# Background task of Tolvane. The application writes and removes this file.\n"
                                  "[Unit]\n");
    text += QStringLiteral("Description=Tolvane background task %1\n").arg(escapeSpecifiers(taskName));
    text += TaskNameKey + taskName + QLatin1Char('\n');
    if (!conditions.isEmpty())
        text += ConditionsKey + conditionsLine(conditions) + QLatin1Char('\n');
    return text;
}

// The name is written unescaped on a line of its own in the unit, so a line break inside it would
// end that line early and begin another setting. Surrounding spaces are accepted and kept; only a
// name of nothing but white space is refused.
void checkTaskName(const QString &name)
{
    if (name.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("A background task needs a name."));
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            throw ArgumentError(QStringLiteral("A background task name must not hold control characters."));
    }
    // A unit name has at most 255 characters, ".service" included.
    if (BackgroundTasks::unitBaseName(name).size() > 255 - 8)
        throw ArgumentError(QStringLiteral("The background task name is too long."));
}

// A file that is already absent counts as removed, so Unregister can be repeated after it failed
// halfway.
void removeFile(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone, so the link test is
    // needed to still delete a dangling enablement link.
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(path);
    if (!file.remove())
        throw IoError(QStringLiteral("Could not remove \"%1\": %2").arg(path, file.errorString()));
}

// Builds a message such as "systemctl --user daemon-reload" failed with exit code 1: followed by
// the command's trimmed output. The exit code is mentioned only when the runner supplied no error
// text of its own.
QString describe(const QStringList &arguments, const CommandResult &result)
{
    QString text = QStringLiteral("\"%1 %2\" failed").arg(Systemctl, arguments.join(QLatin1Char(' ')));
    if (!result.started)
        return text + QStringLiteral(": %1").arg(result.errorString);
    if (!result.errorString.isEmpty())
        text += QStringLiteral(": %1").arg(result.errorString);
    else
        text += QStringLiteral(" with exit code %1").arg(result.exitCode);
    const QString output = QString::fromUtf8(result.output).trimmed();
    if (!output.isEmpty())
        text += QStringLiteral(": %1").arg(output);
    return text;
}

// Runs systemctl commands after every change queued before them. Never fails: the
// outcome goes to `pending`, or to the log when nobody waits for it.
QCoro::Task<> runQueued(QList<QStringList> commands, std::shared_ptr<BackgroundTaskRegistration::Pending> pending,
                        QString what)
{
    auto guard = co_await commandQueue().lockAsync();
    std::exception_ptr failure;
    try {
        // Fetched once the lock is held and kept as a shared pointer, so the runner outlives the
        // suspensions below even if setCommandRunner swaps it meanwhile.
        const auto runner = commandRunner();
        for (const QStringList &arguments : commands) {
            const CommandResult result = co_await runner->run(Systemctl, arguments);
            // The first failure ends the batch. When daemon-reload fails during registration, for
            // instance, enabling the timer is not attempted.
            if (!result.succeeded())
                throw Error(describe(arguments, result));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (pending) {
        // Must happen before guard is released at the end of the coroutine, since AppliedAsync
        // reads these fields as soon as it gets the lock.
        pending->done = true;
        pending->error = failure;
    } else if (failure) {
        qWarning().noquote() << what << errorMessage(failure);
    }
}

} // namespace

QCoro::Task<BackgroundAccessStatus> BackgroundExecutionManager::RequestAccessAsync()
{
    if (const auto fixed = overrides().accessStatus)
        co_return *fixed;
    // Asking for the manager's environment changes nothing but needs an answer from the manager,
    // which makes it a usable probe. It does not wait for queued registry changes.
    const auto runner = commandRunner();
    const QStringList arguments{QStringLiteral("--user"), QStringLiteral("show-environment")};
    const CommandResult result = co_await runner->run(Systemctl, arguments);
    co_return result.succeeded() ? BackgroundAccessStatus::AlwaysAllowed : BackgroundAccessStatus::DeniedBySystemPolicy;
}

void BackgroundExecutionManager::setAccessStatusForTests(std::optional<BackgroundAccessStatus> status)
{
    overrides().accessStatus = status;
}

TimeTrigger::TimeTrigger(quint32 freshnessTime, bool oneShot) : m_freshness(freshnessTime), m_oneShot(oneShot)
{
    // 15 is accepted and 14 throws, so a constructed trigger holds at least 15 and the timer text
    // need not check again.
    if (freshnessTime < 15)
        throw ArgumentError(QStringLiteral("A time trigger needs a freshness time of at least 15 minutes."));
}

QMap<QString, BackgroundTaskRegistration> BackgroundTaskRegistration::AllTasks()
{
    QMap<QString, BackgroundTaskRegistration> tasks;
    const QString folder = BackgroundTasks::unitFolder();
    const QDir dir(folder);
    // No folder means nothing was registered yet and gives an empty map, while a folder that
    // exists but cannot be read is an error.
    if (!dir.exists())
        return tasks;
    if (!QFileInfo(folder).isReadable())
        throw IoError(QStringLiteral("Could not read the folder \"%1\"").arg(folder));
    // Only timers are looked at, so a service file left without its timer is not reported as a
    // task.
    const QStringList timers = dir.entryList({QStringLiteral("tolvane-*.timer")}, QDir::Files, QDir::Name);
    for (const QString &fileName : timers) {
        QByteArray bytes;
        try {
            bytes = Files::readAll(dir.filePath(fileName));
        } catch (const IoError &) {
            continue; // not one we can have written
        }
        BackgroundTaskRegistration registration;
        // sizeof counts the terminating zero, hence the minus one: six characters go, and
        // "tolvane-Sync.timer" becomes "tolvane-Sync". m_pending stays null, which lets
        // AppliedAsync return at once.
        registration.m_taskId = fileName.chopped(int(sizeof(".timer") - 1));
        bool ours = false;
        for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
            if (line.startsWith(TaskNameKey)) {
                registration.m_name = line.mid(TaskNameKey.size());
                // The file name pattern alone is not proof enough; a timer without the task name
                // line is left out of the result.
                ours = true;
            } else if (line.startsWith(ConditionsKey)) {
                for (const QString &name : line.mid(ConditionsKey.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    if (const auto type = conditionFromName(name))
                        registration.m_conditions.append(*type);
                }
            }
        }
        if (ours)
            tasks.insert(registration.m_taskId, registration);
    }
    return tasks;
}

void BackgroundTaskRegistration::Unregister(bool cancel)
{
    const QDir dir(BackgroundTasks::unitFolder());
    const QString timer = m_taskId + QStringLiteral(".timer");
    const QString service = m_taskId + QStringLiteral(".service");
    // What "systemctl disable" does for WantedBy=timers.target; done here because
    // systemctl cannot disable a unit once its file is gone, and the registration
    // must be gone before this returns.
    removeFile(dir.filePath(QStringLiteral("timers.target.wants/") + timer));
    // Deleting the timer is what takes the task off the list of AllTasks. If the link above cannot
    // be removed, the exception leaves the task listed; if the service below cannot, the task is
    // already unlisted. Either way no command is queued.
    removeFile(dir.filePath(timer));
    removeFile(dir.filePath(service));

    QStringList stop{QStringLiteral("--user"), QStringLiteral("stop"), timer};
    if (cancel)
        stop.append(service);
    // Stopping comes before the reload, while the manager still has the units loaded from the
    // files just deleted.
    const QList<QStringList> commands{stop, {QStringLiteral("--user"), QStringLiteral("daemon-reload")}};
    FireAndForget(runQueued(commands, nullptr, QStringLiteral("Unregistering the background task %1:").arg(m_name)),
                  "background task removal");
}

QCoro::Task<> BackgroundTaskRegistration::AppliedAsync() const
{
    // The coroutine may outlive the registration it was called on, so it works on its own shared
    // copy and does not touch the members after suspending.
    const auto pending = m_pending;
    if (!pending)
        co_return;
    if (!pending->done) {
        // The queue is served in order and the registration's commands were queued
        // first, so they are done once this turn comes.
        auto guard = co_await commandQueue().lockAsync();
    }
    if (pending->error)
        std::rethrow_exception(pending->error);
}

BackgroundTaskRegistration BackgroundTaskBuilder::Register()
{
    checkTaskName(m_name);
    if (!m_trigger)
        throw ArgumentError(QStringLiteral("A background task needs a trigger."));

    const QString folder = BackgroundTasks::unitFolder();
    if (!QDir().mkpath(folder))
        throw IoError(QStringLiteral("Could not create the folder \"%1\"").arg(folder));
    const QDir dir(folder);
    const QString base = BackgroundTasks::unitBaseName(m_name);
    const QString timer = base + QStringLiteral(".timer");
    // The timer marks the registration, so it is written last.
    Files::replaceAtomically(dir.filePath(base + QStringLiteral(".service")),
                             BackgroundTasks::serviceUnitText(m_name, BackgroundTasks::executablePath(), m_conditions).toUtf8());
    // Reached only when the service file is in place, so a failed service write creates no timer
    // that would have nothing to start.
    Files::replaceAtomically(dir.filePath(timer), BackgroundTasks::timerUnitText(m_name, *m_trigger, m_conditions).toUtf8());

    BackgroundTaskRegistration registration;
    registration.m_name = m_name;
    registration.m_taskId = base;
    registration.m_conditions = m_conditions;
    // Shared with the queued commands and with each copy of the registration, so the caller may
    // drop or copy the returned object freely.
    registration.m_pending = std::make_shared<BackgroundTaskRegistration::Pending>();
    // The reload has to come first so that the manager knows the files just written when it is
    // asked to enable the timer.
    const QList<QStringList> commands{
        {QStringLiteral("--user"), QStringLiteral("daemon-reload")},
        {QStringLiteral("--user"), QStringLiteral("enable"), QStringLiteral("--now"), timer},
    };
    FireAndForget(runQueued(commands, registration.m_pending, QString()), "background task registration");
    return registration;
}

namespace BackgroundTasks {

QString unitFolder()
{
    if (!overrides().unitFolder.isEmpty())
        return overrides().unitFolder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/systemd/user");
}

void setUnitFolder(const QString &path)
{
    overrides().unitFolder = path;
}

QString executablePath()
{
    if (!overrides().executable.isEmpty())
        return overrides().executable;
    return QCoreApplication::applicationFilePath();
}

void setExecutablePath(const QString &path)
{
    overrides().executable = path;
}

// "Mail sync" becomes "tolvane-Mail\x20sync", and "é" becomes "\xc3\xa9". The backslash is itself
// escaped, as \x5c, so two different names cannot share a unit name. Each escaped byte takes four
// characters of the length that checkTaskName limits.
QString unitBaseName(const QString &taskName)
{
    QString name = QStringLiteral("tolvane-");
    const QByteArray utf8 = taskName.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == ':' || (c == '.' && i > 0);
        if (plain)
            name += QLatin1Char(c);
        else
            name += QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    }
    return name;
}

// Turns a b% into "a b%%" with the quotes included, while $5 becomes $$5 and stays unquoted,
// because doubling alone is enough for % and $.
QString quoteExecArgument(const QString &argument)
{
    // An empty argument must be written as a pair of quotes, or the word would vanish from the
    // command line.
    bool needsQuotes = argument.isEmpty() || argument == QLatin1String(";");
    QString body;
    for (const QChar c : argument) {
        const char16_t u = c.unicode();
        // The continue statements move on to the next character of the loop; only characters
        // without a case of their own reach the code after the switch.
        switch (u) {
        case u'%': body += QStringLiteral("%%"); continue;
        case u'$': body += QStringLiteral("$$"); continue;
        case u'\\': body += QStringLiteral("\\\\"); needsQuotes = true; continue;
        case u'"': body += QStringLiteral("\\\""); needsQuotes = true; continue;
        case u'\'': case u' ': case u';': body += c; needsQuotes = true; continue;
        case u'\n': body += QStringLiteral("\\n"); needsQuotes = true; continue;
        case u'\t': body += QStringLiteral("\\t"); needsQuotes = true; continue;
        default: break;
        }
        if (u < 0x20 || u == 0x7f) {
            body += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
            needsQuotes = true;
        } else {
            // Catches white space beyond the plain space, such as the no-break space, which is
            // kept as it is but put inside quotes.
            if (c.isSpace())
                needsQuotes = true;
            body += c;
        }
    }
    return needsQuotes ? QLatin1Char('"') + body + QLatin1Char('"') : body;
}

QString timerUnitText(const QString &taskName, const TimeTrigger &trigger, const QList<SystemConditionType> &conditions)
{
    QString text = unitHeader(taskName, conditions);
    // No Unit= is given, so systemd starts the service with the same base name; the two file names
    // must therefore match.
    text += QStringLiteral("\n[Timer]\n");
    // Counted from when the timer starts (enabling it, or the next login), then
    // from each run; a one-shot trigger fires once. (Persistent= would only apply
    // to calendar timers; a run missed while logged out comes at the next login
    // plus the freshness time.)
    text += QStringLiteral("OnActiveSec=%1min\n").arg(trigger.FreshnessTime());
    // With a freshness of 30, a repeating trigger gets both OnActiveSec=30min and
    // OnUnitActiveSec=30min, a one-shot trigger only the first.
    if (!trigger.OneShot())
        text += QStringLiteral("OnUnitActiveSec=%1min\n").arg(trigger.FreshnessTime());
    // This makes "systemctl enable" create the link in timers.target.wants that Unregister later
    // deletes by hand.
    text += QStringLiteral("\n[Install]\nWantedBy=timers.target\n");
    return text;
}

QString serviceUnitText(const QString &taskName, const QString &executable, const QList<SystemConditionType> &conditions)
{
    QString text = unitHeader(taskName, conditions);
    text += QStringLiteral("\n[Service]\nType=oneshot\n");
    // Option and name are quoted as one word, so "Mail sync" arrives as the single argument
    // "--background-task=Mail sync". The two-argument arg() fills both places in one pass, so a %1
    // or %2 in the path is not taken for a placeholder.
    text += QStringLiteral("ExecStart=%1 %2\n")
                .arg(quoteExecArgument(executable), quoteExecArgument(QStringLiteral("--background-task=") + taskName));
    return text;
}

QCoro::Task<> whenIdleAsync()
{
    // Getting the lock means the batches queued earlier have ended, and it is released again at
    // once. Changes queued after this call are not waited for.
    auto guard = co_await commandQueue().lockAsync();
}

} // namespace BackgroundTasks

} // namespace Tolvane::Platform
