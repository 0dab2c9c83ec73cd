#pragma once

#include <QLabel>

namespace Tolvane {

// One line of plain text that shrinks with its row: what does not fit ends in
// an ellipsis, and the whole text shows as the tool tip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as painted: the label's text, elided to the width it has.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace Tolvane
