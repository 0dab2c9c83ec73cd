#include "platform/ui/SystemNavigationManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace Tolvane::Platform {

SystemNavigationManager *SystemNavigationManager::GetForCurrentView()
{
    static SystemNavigationManager *manager = [] {
        auto *m = new SystemNavigationManager;
        if (QCoreApplication::instance()) {
            m->setParent(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(m);
        }
        return m;
    }();
    return manager;
}

SystemNavigationManager::SystemNavigationManager() = default;

bool SystemNavigationManager::RequestBack()
{
    BackRequestedEventArgs args;
    Q_EMIT BackRequested(this, args);
    return args.Handled();
}

bool SystemNavigationManager::isBackGesture(const QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (key->isAutoRepeat())
            return false;
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        return (key->key() == Qt::Key_Escape && mods == Qt::NoModifier)
               || (key->key() == Qt::Key_Left && mods == Qt::AltModifier) || key->key() == Qt::Key_Back;
    }
    if (event->type() == QEvent::MouseButtonPress)
        return static_cast<const QMouseEvent *>(event)->button() == Qt::BackButton;
    return false;
}

bool SystemNavigationManager::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
        m_lastPress = nullptr;
        return false;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
        break;
    default:
        return false;
    }
    // Widgets get the input after their window; watch widgets only, and leave
    // open popups (a combo box list, a menu) their own Escape. The event is
    // looked at first: the web engine's own objects (built without type
    // information) see input too, and need not be touched.
    if (!isBackGesture(event) || QApplication::activePopupWidget() || !watched->isWidgetType())
        return false;
    if (event == m_lastPress)
        return false;
    m_lastPress = event;
    return RequestBack();
}

} // namespace Tolvane::Platform
