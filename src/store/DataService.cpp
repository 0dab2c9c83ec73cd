#include "store/DataService.h"

#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/Storage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstring>
#include <limits>
#include <mutex>

namespace Tolvane::Services {

using Models::FeedSource;
using Models::FeedSourcePtr;
using Platform::ApplicationData;
using Platform::FormatError;
using Platform::IoError;

namespace {

const QString kFeedsFile = QStringLiteral("feeds.json");
const QString kFeedsSeeded = QStringLiteral("feedsSeeded");
const QString kLiveTileEnabled = QStringLiteral("liveTileEnabled");
const QString kRefreshIntervalMinutes = QStringLiteral("refreshIntervalMinutes");

// One item per entry and three more per record; a read or write that would pass
// this count fails.
constexpr qint64 kItemLimit = std::numeric_limits<qint32>::max();

// ---------------------------------------------------------------------------
// Writing

void appendHexEscape(QByteArray &out, char16_t unit)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    out += digits[(unit >> 12) & 0xF];
    out += digits[(unit >> 8) & 0xF];
    out += digits[(unit >> 4) & 0xF];
    out += digits[unit & 0xF];
}

void appendJsonString(QByteArray &out, const QString &text)
{
    if (text.isNull()) {
        out += "null";
        return;
    }
    out += '"';
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case u'"': out += "\\\""; continue;
        case u'/': out += "\\/"; continue;
        case u'\\': out += "\\\\"; continue;
        case u'\b': out += "\\b"; continue;
        case u'\t': out += "\\t"; continue;
        case u'\n': out += "\\n"; continue;
        case u'\f': out += "\\f"; continue;
        case u'\r': out += "\\r"; continue;
        default: break;
        }
        // Every surrogate is escaped on its own, halves of a valid pair included,
        // so the text stays plain UTF-8 whatever the string holds.
        if (u < 0x20 || u == 0x85 || u == 0x2028 || u == 0x2029 || (u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE
            || u == 0xFFFF) {
            appendHexEscape(out, u);
        } else if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    out += '"';
}

// ---------------------------------------------------------------------------
// Reading
//
// A strict reader over the UTF-8 bytes, bound to the form the store writes. Its
// choices for input the store never writes are all "fail", so that such a file
// loads as an empty list and is kept aside by the next save instead of being
// half-read:
// - the root must be an array or null (a root null reads as an empty list);
//   a string, number, true, false or object as root fails;
// - an element must be null or an object; anything else fails;
// - "IconUrl", "Title" and "Url" take a string or null; any other value fails,
//   and a second appearance of one of them in one object fails;
// - members of other names (a type hint "__type" among them) are skipped
//   whatever their value, which must still be well-formed JSON nested at most
//   kMaxNesting deep;
// - anything but blank, tab, line feed or carriage return after the closing
//   bracket fails; so do bytes that are not UTF-8, raw control characters in
//   strings and unknown escapes.
// A \u escape of a lone surrogate keeps that code unit in the text as it is.

constexpr int kMaxNesting = 512;

class JsonReader {
public:
    explicit JsonReader(const QByteArray &json)
        : m_p(json.constData()), m_end(json.constData() + json.size())
    {
    }

    QList<FeedSourcePtr> ReadFeedSourceListFromJson()
    {
        QList<FeedSourcePtr> list;
        skipWhiteSpace();
        if (consumeLiteral("null")) {
            // A root null is no list at all.
        } else if (peek() == '[') {
            ++m_p;
            skipWhiteSpace();
            if (peek() == ']') {
                ++m_p;
            } else {
                for (;;) {
                    skipWhiteSpace();
                    if (consumeLiteral("null")) {
                        count(1);
                        list.append(nullptr);
                    } else if (peek() == '{') {
                        count(4);
                        list.append(ReadFeedSourceFromJson());
                    } else {
                        fail("an entry that is neither null nor an object");
                    }
                    skipWhiteSpace();
                    if (peek() == ',') {
                        ++m_p;
                    } else if (peek() == ']') {
                        ++m_p;
                        break;
                    } else {
                        fail("a missing comma or closing bracket");
                    }
                }
            }
        } else {
            fail("a root that is not an array");
        }
        skipWhiteSpace();
        if (m_p != m_end)
            fail("text after the end of the list");
        return list;
    }

private:
    FeedSourcePtr ReadFeedSourceFromJson()
    {
        auto feed = std::make_shared<FeedSource>();
        bool seenIconUrl = false, seenTitle = false, seenUrl = false;
        ++m_p; // '{'
        skipWhiteSpace();
        if (peek() == '}') {
            ++m_p;
            return feed;
        }
        for (;;) {
            skipWhiteSpace();
            if (peek() != '"')
                fail("a member name that is not a string");
            const QString name = readString();
            skipWhiteSpace();
            if (peek() != ':')
                fail("a missing colon");
            ++m_p;
            skipWhiteSpace();
            bool *seen = nullptr;
            void (FeedSource::*setter)(const QString &) = nullptr;
            if (name == QLatin1String("IconUrl")) {
                seen = &seenIconUrl;
                setter = &FeedSource::SetIconUrl;
            } else if (name == QLatin1String("Title")) {
                seen = &seenTitle;
                setter = &FeedSource::SetTitle;
            } else if (name == QLatin1String("Url")) {
                seen = &seenUrl;
                setter = &FeedSource::SetUrl;
            }
            if (seen) {
                if (*seen)
                    fail("a member that appears twice");
                *seen = true;
                if (consumeLiteral("null")) {
                    // The field stays absent.
                } else if (peek() == '"') {
                    ((*feed).*setter)(readString());
                } else {
                    fail("a member value that is neither a string nor null");
                }
            } else {
                skipValue(3);
            }
            skipWhiteSpace();
            if (peek() == ',') {
                ++m_p;
            } else if (peek() == '}') {
                ++m_p;
                return feed;
            } else {
                fail("a missing comma or closing brace");
            }
        }
    }

    [[noreturn]] static void fail(const char *what)
    {
        throw FormatError(QStringLiteral("The feed list is not valid: %1").arg(QLatin1String(what)));
    }

    char peek() const { return m_p < m_end ? *m_p : '\0'; }
    bool atEnd() const { return m_p >= m_end; }

    void count(qint64 items)
    {
        m_items += items;
        if (m_items > kItemLimit)
            fail("too many items");
    }

    void skipWhiteSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool consumeLiteral(const char *literal)
    {
        const auto length = qsizetype(std::strlen(literal));
        if (m_end - m_p < length || std::memcmp(m_p, literal, size_t(length)) != 0)
            return false;
        m_p += length;
        return true;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // At an opening quotation mark; gives the decoded text (never null).
    QString readString()
    {
        ++m_p;
        QString text = QStringLiteral("");
        for (;;) {
            const char *run = m_p;
            while (m_p < m_end && *m_p != '"' && *m_p != '\\' && quint8(*m_p) >= 0x20)
                ++m_p;
            if (m_p > run)
                text += m_decoder.decode(QByteArrayView(run, m_p - run));
            if (atEnd())
                fail("an unterminated string");
            const char c = *m_p++;
            if (c == '"')
                return text;
            if (c != '\\')
                fail("a control character in a string");
            if (atEnd())
                fail("an unterminated string");
            switch (*m_p++) {
            case '"': text += QLatin1Char('"'); break;
            case '\\': text += QLatin1Char('\\'); break;
            case '/': text += QLatin1Char('/'); break;
            case 'b': text += QLatin1Char('\b'); break;
            case 'f': text += QLatin1Char('\f'); break;
            case 'n': text += QLatin1Char('\n'); break;
            case 'r': text += QLatin1Char('\r'); break;
            case 't': text += QLatin1Char('\t'); break;
            case 'u': {
                if (m_end - m_p < 4)
                    fail("a short \\u escape");
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexValue(m_p[i]);
                    if (digit < 0)
                        fail("a bad \\u escape");
                    unit = unit * 16 + digit;
                }
                m_p += 4;
                text += QChar(char16_t(unit));
                break;
            }
            default:
                fail("an unknown escape");
            }
        }
    }

    void skipNumber()
    {
        const auto isDigit = [this] { return m_p < m_end && *m_p >= '0' && *m_p <= '9'; };
        if (peek() == '-')
            ++m_p;
        if (peek() == '0') {
            ++m_p;
        } else if (isDigit()) {
            while (isDigit())
                ++m_p;
        } else {
            fail("a bad number");
        }
        if (peek() == '.') {
            ++m_p;
            if (!isDigit())
                fail("a bad number");
            while (isDigit())
                ++m_p;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_p;
            if (peek() == '+' || peek() == '-')
                ++m_p;
            if (!isDigit())
                fail("a bad number");
            while (isDigit())
                ++m_p;
        }
    }

    // Skips one well-formed value of any kind (the value of an unknown member).
    void skipValue(int depth)
    {
        if (depth > kMaxNesting)
            fail("values nested too deeply");
        const char c = peek();
        if (c == '"') {
            (void)readString();
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++m_p;
            skipWhiteSpace();
            if (peek() == close) {
                ++m_p;
                return;
            }
            for (;;) {
                skipWhiteSpace();
                if (c == '{') {
                    if (peek() != '"')
                        fail("a member name that is not a string");
                    (void)readString();
                    skipWhiteSpace();
                    if (peek() != ':')
                        fail("a missing colon");
                    ++m_p;
                    skipWhiteSpace();
                }
                skipValue(depth + 1);
                skipWhiteSpace();
                if (peek() == ',') {
                    ++m_p;
                } else if (peek() == close) {
                    ++m_p;
                    return;
                } else {
                    fail("a missing comma or closing bracket");
                }
            }
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            skipNumber();
        } else if (!consumeLiteral("true") && !consumeLiteral("false") && !consumeLiteral("null")) {
            fail("an unexpected character");
        }
    }

    const char *m_p;
    const char *m_end;
    qint64 m_items = 0;
    // QString::fromUtf8 drops a U+FEFF that starts what it decodes; in a string
    // it is text like any other.
    QStringDecoder m_decoder{QStringDecoder::Utf8,
                             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes); // decoding happens on conversion
    return !decoder.hasError();
}

bool isJsonBlank(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

// Whether the bytes of a list file hold something a load could not read and that
// is worth keeping: an empty file or one of blanks and line breaks holds no feed.
bool isWorthKeeping(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (isJsonBlank(bytes))
        return false;
    if (!isValidUtf8(bytes))
        return true;
    try {
        (void)DataService::ReadFeedSourceListFromJson(bytes);
        return false; // readable now (replaced since the load)
    } catch (const FormatError &) {
        return true;
    }
}

// Copies the list file at `path` aside as path.damaged, or path.damaged-2, -3, ...
// when earlier copies exist, unless it is missing, blank or readable by now.
// What is there but cannot be read at all (a folder in its place, a file we may
// not read) cannot be kept, so the save that asked must not replace it either.
void keepDamagedCopy(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    if (!info.isFile())
        throw IoError(QStringLiteral("Could not keep a copy of \"%1\": it is not a file").arg(path));
    const QByteArray bytes = Platform::Files::readAll(path);
    if (!isWorthKeeping(bytes))
        return;
    // Written whole under a temporary name first: a copy cut short by a full disk
    // must never pass for a backup.
    const QString base = path + QStringLiteral(".damaged");
    const QString temporary = Platform::Files::temporaryPathFor(base);
    try {
        Platform::Files::writeAndSync(temporary, bytes);
        for (int n = 1;; ++n) {
            const QString copy = base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
            if (Platform::Files::renameNotReplacing(temporary, copy))
                break;
            if (n == std::numeric_limits<int>::max())
                throw IoError(QStringLiteral("Could not keep a copy of \"%1\"").arg(path));
        }
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
}

// The file a save of the list file at `path` replaces. A symbolic link that leads
// to a list is followed, so the list it points to is the one replaced, as editors
// do; a link that leads to anything else (a file that is no list, a folder,
// nothing) is replaced itself and what it points to stays untouched. A list file
// its user made read-only is not replaced at all.
QString saveTargetFor(const QString &path)
{
    QString target = path;
    if (QFileInfo(path).isSymLink()) {
        try {
            const QString end = Platform::Files::resolveLinks(path);
            if (QFileInfo(end).isFile() && !isWorthKeeping(Platform::Files::readAll(end)))
                target = end;
        } catch (const Platform::Error &) {
            // A loop or an end we cannot read: the link itself goes.
        }
    }
    const QFileInfo info(target);
    if (!info.isSymLink() && info.isFile() && !Platform::Files::isWritableByMode(target))
        throw IoError(QStringLiteral("Could not save \"%1\": the file is read-only").arg(target));
    return target;
}

std::mutex g_warnedMutex;
QSet<QString> g_warnedKeys;

// A hand-edited settings file can hold anything; a value of the wrong type reads
// as if the key were absent, and says so once per key and process.
void warnOfWrongType(const QString &key, const QString &message)
{
    {
        const std::lock_guard<std::mutex> lock(g_warnedMutex);
        if (g_warnedKeys.contains(key))
            return;
        g_warnedKeys.insert(key);
    }
    qWarning().noquote() << message + QStringLiteral("; its default applies until it is next written");
}

} // namespace

// ---------------------------------------------------------------------------

DataService::DataService()
    : settings_(ApplicationData::Current().LocalSettings())
{
}

QString DataService::DefaultFeedUrl()
{
    return QStringLiteral(TOLVANE_DEFAULT_FEED_URL);
}

QString DataService::DefaultFeedTitle()
{
    return QStringLiteral("tagesschau");
}

bool DataService::UrlsMatch(const QString &a, const QString &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i) && a.at(i).toUpper() != b.at(i).toUpper())
            return false;
    }
    return true;
}

QByteArray DataService::WriteFeedSourceListToJson(const QList<FeedSourcePtr> &list)
{
    qint64 items = list.size();
    for (const auto &feed : list) {
        if (feed)
            items += 3;
    }
    if (items > kItemLimit)
        throw FormatError(QStringLiteral("The feed list has too many entries to be written"));

    QByteArray out;
    out += '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        if (list.at(i))
            WriteFeedSourceToJson(out, *list.at(i));
        else
            out += "null";
    }
    out += ']';
    return out;
}

void DataService::WriteFeedSourceToJson(QByteArray &out, const FeedSource &feed)
{
    out += "{\"IconUrl\":";
    appendJsonString(out, feed.IconUrl());
    out += ",\"Title\":";
    appendJsonString(out, feed.Title());
    out += ",\"Url\":";
    appendJsonString(out, feed.Url());
    out += '}';
}

QList<FeedSourcePtr> DataService::ReadFeedSourceListFromJson(const QByteArray &json)
{
    if (!isValidUtf8(json))
        throw FormatError(QStringLiteral("The feed list is not valid: it is not UTF-8 text"));
    JsonReader reader(json);
    return reader.ReadFeedSourceListFromJson();
}

QCoro::Task<> DataService::SaveListAsync(QList<FeedSourcePtr> list, QString name)
{
    auto guard = co_await saveLock.lockAsync();
    const QString text = QString::fromUtf8(WriteFeedSourceListToJson(list));
    auto folder = ApplicationData::Current().LocalFolder();
    const QString path = folder.filePath(name);
    // The last load could not read this file: keep its bytes before it goes.
    const bool damaged = damagedFiles_.contains(name);
    const auto prepare = [path, damaged] {
        QString target = saveTargetFor(path);
        if (damaged)
            keepDamagedCopy(path);
        return target;
    };
    const QFileInfo target(co_await Platform::runOffThread(prepare));
    damagedFiles_.remove(name);

    Platform::StorageFolder targetFolder(target.absolutePath());
    auto file = co_await targetFolder.CreateFileAsync(target.fileName() + QStringLiteral(".tmp"),
                                                      Platform::CreationCollisionOption::ReplaceExisting);
    // WriteTextAsync flushes the file to disk and RenameAsync flushes the folder,
    // so a power cut leaves the old or the new list, never a torn one.
    std::exception_ptr failure;
    try {
        co_await Platform::FileIO::WriteTextAsync(file, text);
        co_await file.RenameAsync(target.fileName(), Platform::NameCollisionOption::ReplaceExisting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed save leaves no stray temporary file behind.
        const QString temporary = file.Path();
        const auto remove = [temporary] { QFile::remove(temporary); };
        co_await Platform::runOffThread(remove);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<QList<FeedSourcePtr>> DataService::LoadListAsync(QString name)
{
    QString path;
    bool exists = false;
    try {
        auto folder = ApplicationData::Current().LocalFolder();
        path = folder.filePath(name);
        auto file = co_await folder.GetFileAsync(name);
        exists = true;
        const QString text = co_await Platform::FileIO::ReadTextAsync(file);
        QList<FeedSourcePtr> list;
        if (!text.isEmpty())
            list = ReadFeedSourceListFromJson(text.toUtf8());
        damagedFiles_.remove(name);
        co_return list;
    } catch (...) {
        // Whatever went wrong, the load gives an empty list.
    }
    if (!exists && !path.isEmpty()) {
        // Something that is no file (a folder, say) is there but unread all the same.
        const auto present = [path] { return QFileInfo::exists(path); };
        exists = co_await Platform::runOffThread(present);
    }
    if (exists)
        damagedFiles_.insert(name);
    else
        damagedFiles_.remove(name);
    co_return QList<FeedSourcePtr>();
}

QCoro::Task<> DataService::LoadFeedsAsync()
{
    const QList<FeedSourcePtr> loaded = co_await LoadListAsync(kFeedsFile);
    // Null entries (the store never writes them) are dropped here, so every
    // entry of Feeds is a feed.
    QList<FeedSourcePtr> feeds;
    feeds.reserve(loaded.size());
    for (const auto &feed : loaded) {
        if (feed)
            feeds.append(feed);
    }
    Feeds_ = feeds;

    auto &values = settings_.Values();
    if (ReadBooleanSetting(values, kFeedsSeeded, false))
        co_return;
    if (!Feeds_.isEmpty())
        co_return;

    auto feed = std::make_shared<FeedSource>();
    feed->SetTitle(DefaultFeedTitle());
    feed->SetUrl(DefaultFeedUrl());
    Feeds_.append(feed);
    try {
        co_await SaveFeedsAsync();
    } catch (...) {
        // A list that is there but could neither be read nor kept aside stays
        // what it was read as: empty, with nothing seeded over it.
        if (damagedFiles_.contains(kFeedsFile))
            Feeds_.removeOne(feed);
        throw;
    }
    values.Insert(kFeedsSeeded, true);
}

QCoro::Task<> DataService::SaveFeedsAsync()
{
    // The snapshot is taken before any wait: later changes go to later saves.
    QList<FeedSourcePtr> snapshot = Feeds_;
    snapshot.detach();
    co_await SaveListAsync(snapshot, kFeedsFile);
}

QCoro::Task<bool> DataService::AddFeedAsync(QString title, QString url, QString iconUrl)
{
    if (url.trimmed().isEmpty())
        co_return false;
    if (ContainsFeedUrl(url))
        co_return false;
    auto feed = std::make_shared<FeedSource>();
    const QString trimmedTitle = title.trimmed();
    feed->SetTitle(trimmedTitle.isEmpty() ? url : trimmedTitle);
    feed->SetUrl(url.trimmed());
    feed->SetIconUrl(iconUrl);
    Feeds_.append(feed);
    co_await SaveFeedsAsync();
    co_return true;
}

bool DataService::ContainsFeedUrl(const QString &url) const
{
    if (url.isEmpty())
        return false;
    for (const auto &feed : Feeds_) {
        if (!feed->Url().isNull() && UrlsMatch(feed->Url(), url))
            return true;
    }
    return false;
}

QCoro::Task<> DataService::RemoveFeedAsync(QString url)
{
    for (qsizetype i = Feeds_.size() - 1; i >= 0; --i) {
        if (UrlsMatch(Feeds_.at(i)->Url(), url))
            Feeds_.removeAt(i);
    }
    co_await SaveFeedsAsync();
}

bool DataService::CouldNotReadFeeds() const
{
    return damagedFiles_.contains(kFeedsFile);
}

bool DataService::ReadBooleanSetting(const Platform::PropertySet &values, const QString &key, bool fallback)
{
    if (!values.HasKey(key))
        return fallback;
    try {
        return values.GetBoolean(key);
    } catch (const Platform::TypeError &e) {
        warnOfWrongType(key, e.message());
        return fallback;
    }
}

qint32 DataService::ReadInt32Setting(const Platform::PropertySet &values, const QString &key, qint32 fallback)
{
    if (!values.HasKey(key))
        return fallback;
    try {
        return values.GetInt32(key);
    } catch (const Platform::TypeError &e) {
        warnOfWrongType(key, e.message());
        return fallback;
    }
}

bool DataService::IsLiveTileEnabled() const
{
    return ReadBooleanSetting(settings_.Values(), kLiveTileEnabled, true);
}

void DataService::SetLiveTileEnabled(bool value)
{
    settings_.Values().Insert(kLiveTileEnabled, value);
}

qint32 DataService::GetRefreshIntervalMinutes() const
{
    return ReadInt32Setting(settings_.Values(), kRefreshIntervalMinutes, 30);
}

void DataService::SetRefreshIntervalMinutes(qint32 value)
{
    settings_.Values().Insert(kRefreshIntervalMinutes, value);
}

} // namespace Tolvane::Services
