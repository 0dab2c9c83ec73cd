#pragma once

#include <QString>
#include <optional>

namespace Tolvane::Platform {

// A tile document. LoadXml accepts only well-formed XML: a character XML does not
// allow, an undeclared entity, a document type declaration or broken markup fails
// with FormatError and leaves the document as it was.
class XmlDocument {
public:
    void LoadXml(const QString &xml);
    // The text that was loaded (empty before the first successful load).
    QString GetXml() const { return m_xml; }

private:
    QString m_xml;
};

class TileNotification {
public:
    explicit TileNotification(XmlDocument content) : m_content(std::move(content)) {}
    const XmlDocument &Content() const { return m_content; }

private:
    XmlDocument m_content;
};

// The application's tile. Its current document is "tile.xml" in the local folder;
// an update replaces that file in one step, a clear removes it.
class TileUpdater {
public:
    explicit TileUpdater(QString filePath) : m_filePath(std::move(filePath)) {}

    // Throws IoError when the file cannot be replaced; the previous tile stays.
    void Update(const TileNotification &notification);
    // Throws IoError when an existing file cannot be removed; no file is fine.
    void Clear();

    const QString &filePath() const { return m_filePath; }

private:
    QString m_filePath;
};

class TileUpdateManager {
public:
    // The updater of the application's own tile (the local folder is created when missing).
    static TileUpdater CreateTileUpdaterForApplication();
    static inline const QString TileFileName = QStringLiteral("tile.xml");
};

// What a start screen shows of the tile: the feed line and the title of the wide
// binding. The feed line is empty when the tile has none.
struct TileHeadline {
    QString feedLine;
    QString title;
};

// Reads the current tile document (never downloads anything). Nothing when the tile
// is cleared or its document cannot be read.
std::optional<TileHeadline> readTileHeadline();
std::optional<TileHeadline> readTileHeadline(const QString &tileFilePath);
// One line for a panel or a terminal: "Feed — Title", "Title", or empty when the
// tile shows nothing (white space runs and line breaks become single spaces).
QString tileHeadlineText();
QString tileHeadlineText(const std::optional<TileHeadline> &headline);

} // namespace Tolvane::Platform
