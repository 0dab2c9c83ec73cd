#pragma once

#include "platform/Color.h"

#include <QWidget>

namespace Tolvane::Platform {

// An element's own visibility (Collapsed takes no layout space), independent of
// whether its window is on screen.
inline void SetVisibility(QWidget *element, Visibility value)
{
    element->setVisible(value == Visibility::Visible);
}

inline Visibility VisibilityOf(const QWidget *element)
{
    return element->isHidden() ? Visibility::Collapsed : Visibility::Visible;
}

} // namespace Tolvane::Platform
