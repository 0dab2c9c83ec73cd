#pragma once

#include "models/FeedSearchResult.h"
#include "models/FeedSource.h"
#include "platform/Color.h"

#include <QColor>
#include <functional>

class QAbstractButton;
class QComboBox;
class QPalette;
class QWidget;

namespace Ui { class MainPage; }

namespace Tolvane {

class MainPage;
class ThumbnailCache;

namespace Platform { class ItemsControl; }

// What the page's markup (MainPage.ui) cannot say itself: its palette, fonts and
// margins, the look of the combo box lists and the templates of the rows of its
// two item lists. MainPageMarkup.cpp also loads the markup and connects its
// elements to the page's fields and handlers; the behaviour is in MainPage.cpp.
namespace Look {

QColor toQColor(Platform::Color c);

// The dark look of the whole page, the buttons' brushes before the first view
// switch, and the article list's item template (thumbnails from `thumbnails`).
void applyLook(MainPage &page, ::Ui::MainPage &ui, ThumbnailCache &thumbnails);
// A combo box's list is a window of its own: give it the page's palette.
void applyPopupLook(const QPalette &palette, std::initializer_list<QComboBox *> combos);

using ButtonHandler = std::function<void(QAbstractButton *button)>;

// One followed feed: title, address and its remove button, which carries the
// feed in its "Tag".
QWidget *makeFeedRow(const Models::FeedSourcePtr &feed, QWidget *parent, const ButtonHandler &onRemove);
// One search hit: icon (from `icons`), texts and the follow button, which
// carries the hit in its "Tag" and follows the hit's IsSubscribed. When that
// button is disabled under the focus, focus goes to the next hit that can be
// followed, else to `afterLast`.
QWidget *makeSearchHitRow(const Models::FeedSearchResultPtr &hit, QWidget *parent, ThumbnailCache &icons,
                          QWidget *afterLast, const ButtonHandler &onFollow);

// Focus to the remove button of that row of the feed list (the last when the
// row is past the end), or to `whenEmpty` when the list has none.
void focusFeedRow(const Platform::ItemsControl &list, int row, QWidget *whenEmpty);

} // namespace Look

} // namespace Tolvane
