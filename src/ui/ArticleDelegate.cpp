/*
 * Paints article rows for a list view and tells it how tall a row is. paint takes the article
 * pointer from the index through ArticleRole, asks the thumbnail cache for a picture, and stacks
 * title, feed line and summary down the left. sizeHint builds its height from the same fonts, line
 * counts and gaps that paint uses, so a change to one has to be made in the other. The cache
 * pointer is borrowed and may be null, which leaves the placeholder in the picture's place.
 */
#include "ui/ArticleDelegate.h"

#include "ui/ArticleListModel.h"
#include "ui/ThumbnailCache.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QUrl>

namespace Tolvane {

namespace {

QFont titleFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(16);
    f.setWeight(QFont::DemiBold);
    return f;
}
QFont metaFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(12);
    return f;
}
QFont summaryFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(14);
    return f;
}

// Draws at most maxLines lines of text wrapped into width, the last one elided
// when text remains. Returns the height used.
int drawLines(QPainter *p, const QFont &font, const QString &text, QPointF topLeft, int width, int maxLines)
{
    if (text.isEmpty() || width <= 0)
        return 0;
    const QFontMetrics fm(font);
    // Only the start of a long summary can ever show.
    const QString shown = text.size() > 600 ? text.left(600) : text;
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, n * fm.lineSpacing()));
        lines.append(line);
    }
    layout.endLayout();
    // Text is left over when the last laid-out line ends before shown does: a line starting at 40
    // with length 35 ends at 75, so a text of 200 has more to show.
    const bool more = !lines.isEmpty() && lines.last().textStart() + lines.last().textLength() < shown.size();
    p->setFont(font);
    for (int i = 0; i < lines.size(); ++i) {
        if (more && i == lines.size() - 1) {
            // The last line is taken again from its start to the end of the text, so the elision
            // has something to cut. drawText wants a baseline, hence the added ascent, while
            // QTextLine::draw takes the layout's top left corner.
            const QString rest = shown.mid(lines[i].textStart()).simplified();
            p->drawText(QPointF(topLeft.x(), topLeft.y() + i * fm.lineSpacing() + fm.ascent()),
                        fm.elidedText(rest, Qt::ElideRight, width));
        } else {
            lines[i].draw(p, topLeft);
        }
    }
    return int(lines.size()) * fm.lineSpacing();
}

} // namespace

QString ArticleDelegate::thumbnailAddress(const Models::Article &article)
{
    const QUrl image(article.ImageUrl());
    // A URL without a scheme counts as relative. With a page at /news/1.html, img/a.png becomes
    // /news/img/a.png on the page's host; without a usable page address the image text is returned
    // unchanged.
    if (!image.isRelative())
        return article.ImageUrl();
    const QUrl page(article.Link());
    if (page.isRelative() || !page.isValid())
        return article.ImageUrl();
    return page.resolved(image).toString(QUrl::FullyEncoded);
}

ArticleDelegate::ArticleDelegate(ThumbnailCache *thumbnails, QObject *parent)
    : QStyledItemDelegate(parent), m_thumbnails(thumbnails)
{
}

QSize ArticleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics title(titleFont(option.font));
    const QFontMetrics meta(metaFont(option.font));
    const QFontMetrics summary(summaryFont(option.font));
    // Two title lines, a gap of 4, the feed line, a gap of 6 and two summary lines. The thumbnail
    // sets a floor of 76 + 28 = 104 pixels.
    const int text = 2 * title.lineSpacing() + 4 + meta.lineSpacing() + 6 + 2 * summary.lineSpacing();
    return {320, qMax(text, Thumb) + 2 * Padding};
}

void ArticleDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto article = index.data(ArticleListModel::ArticleRole).value<Models::ArticlePtr>();
    if (!article)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect.adjusted(6, 3, -6, -3);
    const QPalette &pal = option.palette;

    QColor card = pal.color(QPalette::Base);
    if (option.state & QStyle::State_Selected)
        card = card.lighter(160);
    else if (option.state & QStyle::State_MouseOver)
        card = card.lighter(130);
    p->setPen(Qt::NoPen);
    p->setBrush(card);
    p->drawRoundedRect(r, 8, 8);

    int textRight = r.right() - Padding;
    if (!article->ImageUrl().isEmpty()) {
        const QRect thumb(r.right() - Padding - Thumb, r.top() + Padding, Thumb, Thumb);
        QPainterPath clip;
        clip.addRoundedRect(thumb, 6, 6);
        const QPixmap pixmap = m_thumbnails ? m_thumbnails->get(thumbnailAddress(*article)) : QPixmap();
        if (pixmap.isNull()) {
            p->setBrush(card.lighter(140));
            p->drawPath(clip);
        } else {
            p->setClipPath(clip);
            p->drawPixmap(thumb, pixmap);
            // Clipping has to end here, or the text below would be cut to the thumbnail.
            p->setClipping(false);
        }
        // In a row 320 wide that starts at 0, the card runs from 6 to 313, so text gets 279 pixels
        // without a picture and 191 with one.
        textRight = thumb.left() - 12;
    }

    const int left = r.left() + Padding;
    const int width = textRight - left;
    int y = r.top() + Padding - 2;
    p->setPen(pal.color(QPalette::Text));
    y += drawLines(p, titleFont(option.font), article->Title(), QPointF(left, y), width, 2) + 4;

    const QFont meta = metaFont(option.font);
    const QFontMetrics metaFm(meta);
    p->setFont(meta);
    p->setPen(pal.color(QPalette::Highlight).lighter(140));
    p->drawText(QPointF(left, y + metaFm.ascent()), metaFm.elidedText(article->FeedAndDate(), Qt::ElideRight, width));
    y += metaFm.lineSpacing() + 6;

    p->setPen(pal.color(QPalette::PlaceholderText));
    drawLines(p, summaryFont(option.font), article->Summary(), QPointF(left, y), width, 2);

    if (option.state & QStyle::State_HasFocus) {
        // Insetting by 0.75, half the pen width, keeps the whole stroke inside the card.
        p->setPen(QPen(pal.color(QPalette::Highlight), 1.5));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(r).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
    p->restore();
}

} // namespace Tolvane
