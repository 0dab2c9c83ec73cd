/*
 * Carries out blocking file work with POSIX calls and Qt, and wraps part of it in coroutines. The
 * Files functions do the work on the calling thread and throw IoError with the path and the
 * system's reason when a step fails. The coroutines copy the paths and data they need into a named
 * lambda, hand it to offThread and go on once it has finished or thrown. A replacement that must
 * survive a crash goes in a fixed order: temporary file, flush, rename over the target, flush of
 * the folder. ApplicationData decides which folder and settings the application uses.
 */
#include "platform/Storage.h"

#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tolvane::Platform {

namespace {

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A rename changes the folder, not the file, so it is sure to survive a power loss only once the
// folder itself is flushed. For "/d/a.xml" the folder opened here is "/d".
void syncFolderOf(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // best effort: the rename itself has happened
    ::fsync(fd);
    ::close(fd);
}

// GCC 12 destroys the captures of a lambda written inside a co_await expression
// twice, so every piece of work is a named lambda passed by copy.
template<typename F>
auto offThread(const F &work)
{
    return runOffThread(work);
}

} // namespace

QByteArray Files::readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Could not open \"%1\": %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // QFile::readAll returns whatever it got before an error, so only this check tells a cut-off
    // read from a whole or empty file.
    if (file.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("Could not read \"%1\": %2").arg(path, file.errorString()));
    return bytes;
}

namespace {
// Writes the bytes into a new or truncated file and flushes them to disk.
void writeFileAndSync(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw IoError(QStringLiteral("Could not create \"%1\": %2").arg(path, systemError(errno)));
    qsizetype done = 0;
    // One write may take fewer bytes than asked. With 10 bytes and a first result of 4, the next
    // round writes 6 bytes from offset 4. Empty input skips the loop and leaves an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same range is
            // tried again.
            if (errno == EINTR)
                continue;
            // Saved first, because close may overwrite errno before the message is built.
            const int err = errno;
            ::close(fd);
            throw IoError(QStringLiteral("Could not write \"%1\": %2").arg(path, systemError(err)));
        }
        done += n;
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throw IoError(QStringLiteral("Could not flush \"%1\": %2").arg(path, systemError(err)));
    }
    if (::close(fd) != 0)
        throw IoError(QStringLiteral("Could not close \"%1\": %2").arg(path, systemError(errno)));
}
} // namespace

void Files::writeAndSync(const QString &path, const QByteArray &bytes)
{
    writeFileAndSync(path, bytes);
}

// True means renamed, false means the target name is taken and nothing was changed; every other
// failure throws. The kernel checks and renames in one step, so no file can appear at the target
// in between.
bool Files::renameNotReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return false;
        // Only these two codes mean that the flag or the call is unsupported and lead to the
        // fallback. In the fallback the file has both names for a moment, until the old one is
        // unlinked.
        if (errno != EINVAL && errno != ENOSYS)
            throw IoError(QStringLiteral("Could not rename \"%1\" to \"%2\": %3")
                              .arg(from, QFileInfo(to).fileName(), systemError(errno)));
        // A file system without the flag: a hard link never replaces either.
        if (::link(source.constData(), target.constData()) != 0) {
            if (errno == EEXIST)
                return false;
            throw IoError(QStringLiteral("Could not rename \"%1\" to \"%2\": %3")
                              .arg(from, QFileInfo(to).fileName(), systemError(errno)));
        }
        ::unlink(source.constData());
    }
    syncFolderOf(to);
    return true;
}

void Files::syncFolder(const QString &folderPath)
{
    syncFolderOf(folderPath + QStringLiteral("/."));
}

void Files::renameReplacing(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw IoError(QStringLiteral("Could not rename \"%1\" to \"%2\": %3")
                          .arg(from, QFileInfo(to).fileName(), systemError(errno)));
    syncFolderOf(to);
}

// The temporary file sits beside its target because rename cannot cross file systems. In process
// 42, "/d/a.xml" gives "/d/a.xml.tmp-42".
QString Files::temporaryPathFor(const QString &path)
{
    return QStringLiteral("%1.tmp-%2").arg(path, QString::number(qint64(::getpid())));
}

// Follows links at the last part of the path until it reaches something that is not a link. A
// missing path comes back as it is, so a dangling link gives the name it points to. A circle of
// links ends in IoError.
QString Files::resolveLinks(const QString &path)
{
    QString current = path;
    // The kernel's own limit on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray name = QFile::encodeName(current);
        struct stat st;
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            throw IoError(QStringLiteral("Could not read the link \"%1\": %2").arg(current, systemError(errno)));
        // readlink adds no terminating zero; its result is the only measure of the target's
        // length.
        target.truncate(n);
        const QString next = QFile::decodeName(target);
        // A relative target counts from the folder of the link, not from the working directory:
        // "/a/x" pointing to "b/y" becomes "/a/b/y".
        current = QDir::isAbsolutePath(next) ? next : QFileInfo(current).absolutePath() + QLatin1Char('/') + next;
    }
    throw IoError(QStringLiteral("Could not follow the link \"%1\": %2").arg(path, systemError(ELOOP)));
}

// Judges by the permission bits alone, so the answer can be false even where the process has the
// privilege to write anyway. As in the kernel's own check, the first matching class decides: for a
// file we own with mode 0466 the answer is false, although group and others may write.
bool Files::isWritableByMode(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return true; // nothing there to protect
    if (st.st_uid == ::geteuid())
        return st.st_mode & S_IWUSR;
    if (st.st_gid == ::getegid())
        return st.st_mode & S_IWGRP;
    // The first call only asks for the number of supplementary groups, the second fetches them.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(count));
        if (::getgroups(count, groups.data()) == count
            && std::find(groups.begin(), groups.end(), st.st_gid) != groups.end())
            return st.st_mode & S_IWGRP;
    }
    return st.st_mode & S_IWOTH;
}

void Files::replaceAtomically(const QString &path, const QByteArray &bytes)
{
    // A name of this process's own: two processes replacing the same file (the
    // window and a background run, say) must never write into each other's
    // temporary file. Within one process a file is replaced from one thread.
    const QString temporary = temporaryPathFor(path);
    try {
        // The flush must come before the rename; otherwise a crash could leave the final name on a
        // file whose contents never reached the disk. Until the rename, the old file stays
        // untouched.
        writeAndSync(temporary, bytes);
        renameReplacing(temporary, path);
    } catch (...) {
        QFile::remove(temporary);
        // Passes on the original failure; the result of the clean-up is ignored.
        throw;
    }
}

QString StorageFile::Name() const
{
    return QFileInfo(m_path).fileName();
}

QCoro::Task<> StorageFile::RenameAsync(QString desiredName, NameCollisionOption option)
{
    const QString from = m_path;
    const QString to = QFileInfo(m_path).absolutePath() + QLatin1Char('/') + desiredName;
    const auto rename = [from, to, option] {
        if (option == NameCollisionOption::FailIfExists && QFileInfo::exists(to))
            throw IoError(QStringLiteral("Could not rename \"%1\": \"%2\" exists").arg(from, to));
        Files::renameReplacing(from, to);
    };
    co_await offThread(rename);
    // Reached only when the rename succeeded, so after a failure the object still names the old
    // file. The object must stay alive until the coroutine ends.
    m_path = to;
}

QString StorageFolder::filePath(const QString &name) const
{
    return m_path + QLatin1Char('/') + name;
}

QCoro::Task<StorageFile> StorageFolder::CreateFileAsync(QString desiredName, CreationCollisionOption option)
{
    const QString path = filePath(desiredName);
    // Without FailIfExists an existing file is emptied. The QFile closes at the end of the lambda,
    // and only the path goes on into the result.
    const auto create = [path, option] {
        if (option == CreationCollisionOption::FailIfExists && QFileInfo::exists(path))
            throw IoError(QStringLiteral("Could not create \"%1\": it exists").arg(path));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw IoError(QStringLiteral("Could not create \"%1\": %2").arg(path, file.errorString()));
    };
    co_await offThread(create);
    co_return StorageFile(path);
}

QCoro::Task<StorageFile> StorageFolder::GetFileAsync(QString name)
{
    const QString path = filePath(name);
    // A folder of that name counts as missing, while a link to a regular file is accepted.
    const auto isFile = [path] { return QFileInfo(path).isFile(); };
    const bool exists = co_await offThread(isFile);
    if (!exists)
        throw IoError(QStringLiteral("The file \"%1\" does not exist").arg(path));
    co_return StorageFile(path);
}

ApplicationData &ApplicationData::Current()
{
    static ApplicationData instance;
    return instance;
}

QString ApplicationData::localFolderPath() const
{
    // Setting an empty path brings back the standard data folder.
    if (!m_localFolderOverride.isEmpty())
        return m_localFolderOverride;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tolvane");
}

void ApplicationData::setLocalFolderPath(const QString &path)
{
    m_localFolderOverride = path;
}

StorageFolder ApplicationData::LocalFolder()
{
    const QString path = localFolderPath();
    // mkpath creates missing parents too and also succeeds when the folder already exists.
    if (!QDir().mkpath(path))
        throw IoError(QStringLiteral("Could not create the folder \"%1\"").arg(path));
    return StorageFolder(path);
}

ApplicationDataContainer ApplicationData::LocalSettings()
{
    return ApplicationDataContainer::forApplication();
}

QCoro::Task<> FileIO::WriteTextAsync(StorageFile file, QString contents)
{
    const QString path = file.Path();
    // The text is converted to UTF-8 here, on the caller's thread; only the write runs in the
    // lambda.
    const auto write = [path, bytes = contents.toUtf8()] { Files::writeAndSync(path, bytes); };
    co_await offThread(write);
}

QCoro::Task<QString> FileIO::ReadTextAsync(StorageFile file)
{
    const QString path = file.Path();
    const auto read = [path] { return Files::readAll(path); };
    QByteArray bytes = co_await offThread(read);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // One mark is skipped above; the decoder must not drop a second one.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode returns a lazy result that is converted on assignment to the QString, so hasError
    // means something only after this line. Being stateless, the decoder reports a sequence cut
    // off at the end as an error instead of keeping it for a later call.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("The file \"%1\" is not valid UTF-8 text").arg(path));
    co_return text;
}

} // namespace Tolvane::Platform
