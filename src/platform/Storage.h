#pragma once

#include <QCoroTask>
#include <QByteArray>
#include <QString>

namespace Tolvane::Platform {

enum class CreationCollisionOption { ReplaceExisting, FailIfExists };
enum class NameCollisionOption { ReplaceExisting, FailIfExists };

// A file of a storage folder, named by its path. Operations run their blocking
// file work on a worker thread and resume the caller on its own thread.
class StorageFile {
public:
    StorageFile() = default;
    explicit StorageFile(QString path) : m_path(std::move(path)) {}

    const QString &Path() const { return m_path; }
    QString Name() const;

    // Gives the file the new name in the same folder. With ReplaceExisting an
    // existing file of that name is replaced in one step (rename(2)), and the
    // folder is flushed afterwards so the new name survives a power cut.
    QCoro::Task<> RenameAsync(QString desiredName, NameCollisionOption option);

private:
    QString m_path;
};

class StorageFolder {
public:
    StorageFolder() = default;
    explicit StorageFolder(QString path) : m_path(std::move(path)) {}

    const QString &Path() const { return m_path; }
    QString filePath(const QString &name) const;

    // A new, empty file of that name; ReplaceExisting truncates an existing one.
    QCoro::Task<StorageFile> CreateFileAsync(QString desiredName, CreationCollisionOption option);
    // The existing file of that name; fails with IoError when there is none.
    QCoro::Task<StorageFile> GetFileAsync(QString name);

private:
    QString m_path;
};

// The application's own data: its local folder and its local settings.
class ApplicationDataContainer;
class ApplicationData {
public:
    static ApplicationData &Current();

    // $XDG_DATA_HOME/Tolvane, created when missing.
    StorageFolder LocalFolder();
    // The application's settings container ($XDG_CONFIG_HOME/Tolvane/Tolvane.conf).
    ApplicationDataContainer LocalSettings();

    // Tests point the folder elsewhere; an empty path restores the default.
    void setLocalFolderPath(const QString &path);
    QString localFolderPath() const;

private:
    ApplicationData() = default;
    QString m_localFolderOverride;
};

namespace FileIO {
// Writes the text as UTF-8 without a byte-order mark and flushes it to disk
// (fsync), so a later rename never exposes a file that is not on disk yet.
QCoro::Task<> WriteTextAsync(StorageFile file, QString contents);
// Reads the whole file as UTF-8, skipping one leading byte-order mark (any
// further U+FEFF is text). Text that is not valid UTF-8 fails with FormatError.
QCoro::Task<QString> ReadTextAsync(StorageFile file);
} // namespace FileIO

// Synchronous helpers used by the stand-ins above and by other stand-ins that
// replace a file atomically (the tile document, say). All throw IoError.
namespace Files {
QByteArray readAll(const QString &path);
void writeAndSync(const QString &path, const QByteArray &bytes);
// Gives `from` the name `to` only if no file has that name yet (false when one
// has), and flushes the folder.
bool renameNotReplacing(const QString &from, const QString &to);
// Flushes a folder's entries to disk (best effort).
void syncFolder(const QString &folderPath);
void renameReplacing(const QString &from, const QString &to);
// Writes a temporary file of this process beside `path`, flushes it, renames it
// over `path` and flushes the folder.
void replaceAtomically(const QString &path, const QByteArray &bytes);
// The temporary file replaceAtomically uses for `path` in this process.
QString temporaryPathFor(const QString &path);
// The path at the end of the chain of symbolic links that starts at `path`
// (`path` itself when it is no link). The end need not exist.
QString resolveLinks(const QString &path);
// Whether the file's permission bits let this user write it. Root is held to the
// bits too: a file its owner made read-only stays read-only for us.
bool isWritableByMode(const QString &path);
} // namespace Files

} // namespace Tolvane::Platform
