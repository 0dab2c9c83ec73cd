/*
 * Stores the application's tile as an XML file and reads a headline back from it. Text is checked
 * for well-formedness both when a document is loaded and when the file is read, so a damaged file
 * gives no headline instead of a partial one. An updater replaces or removes the file; the reading
 * side takes the title and feed line from the first wide binding and joins them into one line of
 * text.
 */
#include "platform/tile/TileUpdates.h"

#include "platform/Error.h"
#include "platform/Storage.h"

#include <QFile>
#include <QXmlStreamReader>

namespace Tolvane::Platform {

namespace {

// QXmlStreamReader rejects markup errors, undeclared entities and every character
// XML forbids except unpaired surrogates, which a QString can hold but no XML
// document can. Document type declarations are refused outright: the tile never
// needs one, and without it every entity but the five predefined ones is undeclared.
QString wellFormednessError(QXmlStreamReader &reader, const QString &text)
{
    // Valid pairs are stepped over as a unit. For "A", high, low, high, index 1 starts a pair and
    // skips index 2, then index 3 has no partner and is reported as offset 3.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return QStringLiteral("an unpaired surrogate at offset %1").arg(i);
    }
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return QStringLiteral("a document type declaration");
        if (token == QXmlStreamReader::EntityReference)
            return QStringLiteral("the undeclared entity \"%1\"").arg(reader.name().toString());
    }
    if (reader.hasError())
        return QStringLiteral("%1 (line %2, column %3)")
            .arg(reader.errorString(), QString::number(reader.lineNumber()), QString::number(reader.columnNumber()));
    // An empty string means well-formed; both callers test for that. The reader has been run to
    // its end by now and cannot be used to read the content.
    return {};
}

} // namespace

void XmlDocument::LoadXml(const QString &xml)
{
    QXmlStreamReader reader(xml);
    const QString error = wellFormednessError(reader, xml);
    if (!error.isEmpty())
        throw FormatError(QStringLiteral("The tile document is not well-formed XML: %1").arg(error));
    // Assigned only after the check, so a failed load leaves the previous document in place.
    m_xml = xml;
}

void TileUpdater::Update(const TileNotification &notification)
{
    Files::replaceAtomically(m_filePath, notification.Content().GetXml().toUtf8());
}

void TileUpdater::Clear()
{
    QFile file(m_filePath);
    // Clearing a tile that has no file counts as success.
    if (!file.exists())
        return;
    // A failed removal is an error only if the file is still there; it may have disappeared since
    // the check above.
    if (!file.remove() && file.exists())
        throw IoError(QStringLiteral("Could not remove \"%1\": %2").arg(m_filePath, file.errorString()));
}

TileUpdater TileUpdateManager::CreateTileUpdaterForApplication()
{
    return TileUpdater(ApplicationData::Current().LocalFolder().filePath(TileFileName));
}

std::optional<TileHeadline> readTileHeadline(const QString &tileFilePath)
{
    QByteArray bytes;
    try {
        bytes = Files::readAll(tileFilePath);
    } catch (const Error &) {
        return std::nullopt; // cleared, or not readable: the tile shows its default face
    }
    const QString text = QString::fromUtf8(bytes);
    QXmlStreamReader check(text);
    if (!wellFormednessError(check, text).isEmpty())
        return std::nullopt;

    // A second reader is needed because the check consumed the first one.
    QXmlStreamReader reader(text);
    std::optional<TileHeadline> headline;
    bool inWide = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("binding")) {
            // Once a headline exists no later binding is entered, so the first TileWide binding
            // wins and other templates are passed over.
            inWide = !headline && reader.attributes().value(QLatin1String("template")) == QLatin1String("TileWide");
            // Created before any text is seen, so a wide binding without texts gives a headline
            // with empty fields, not nullopt.
            if (inWide)
                headline.emplace();
        } else if (reader.isEndElement() && reader.name() == QLatin1String("binding")) {
            inWide = false;
        } else if (inWide && reader.isStartElement() && reader.name() == QLatin1String("text")) {
            const bool isFeedLine =
                reader.attributes().value(QLatin1String("hint-style")) == QLatin1String("captionSubtle");
            // This moves the reader to the end of the text element, so the style attribute has to
            // be read before it. Child elements contribute their text instead of raising an error.
            // If several texts have the same role, the last one stays.
            const QString value = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            if (isFeedLine)
                headline->feedLine = value;
            else
                headline->title = value;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return headline;
}

std::optional<TileHeadline> readTileHeadline()
{
    const QString path = ApplicationData::Current().localFolderPath() + QLatin1Char('/') + TileUpdateManager::TileFileName;
    return readTileHeadline(path);
}

QString tileHeadlineText(const std::optional<TileHeadline> &headline)
{
    if (!headline)
        return {};
    // One line: breaks and runs of white space become single spaces.
    const QString title = headline->title.simplified();
    const QString feed = headline->feedLine.simplified();
    if (title.isEmpty())
        return {};
    if (feed.isEmpty())
        return title;
    return feed + QStringLiteral(" \u2014 ") + title;
}

QString tileHeadlineText()
{
    return tileHeadlineText(readTileHeadline());
}

} // namespace Tolvane::Platform
