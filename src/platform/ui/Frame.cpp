/*
 * Swaps the page a frame shows for a new one made by type name. Navigate looks the name up through
 * the application object, builds the page, and touches the current page only once the new one
 * exists. A page that cannot be made leaves a reason string, which is logged and raised through
 * NavigationFailed before false is returned.
 */
#include "platform/ui/Frame.h"

#include "platform/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/XamlTypeInfo.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcFrame, "tolvane.platform.frame")

namespace Tolvane::Platform {

Frame::Frame(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

IXamlMetadataProvider *Frame::provider() const
{
    // Null when there is no application object or it does not implement the interface; Navigate
    // then fails with a reason.
    return dynamic_cast<IXamlMetadataProvider *>(Application::Current());
}

bool Frame::Navigate(const QString &sourcePageType, const QVariant &parameter)
{
    QWidget *page = nullptr;
    QString reason;
    IXamlMetadataProvider *types = provider();
    const XamlType *type = types ? types->GetXamlType(sourcePageType) : nullptr;
    if (!types) {
        reason = QStringLiteral("no type information");
    } else if (!type) {
        reason = QStringLiteral("unknown type");
    } else if (!type->IsConstructible()) {
        reason = QStringLiteral("the type cannot be created");
    } else {
        try {
            page = type->ActivateInstance();
            if (!page)
                reason = QStringLiteral("the type made no page");
        } catch (...) {
            reason = errorMessage(std::current_exception());
        }
    }

    if (!page) {
        qCWarning(lcFrame).noquote() << "cannot create the page" << sourcePageType << "-" << reason;
        try {
            NavigationFailed.raise(this, NavigationFailedEventArgs(TypeName{sourcePageType}, reason));
        } catch (...) {
            Application::reportUnhandledError(std::current_exception());
        }
        return false;
    }

    if (m_page) {
        layout()->removeWidget(m_page);
        m_page->hide();
        // Deferred because the call may come from a handler inside the old page, which must
        // outlive that handler.
        m_page->deleteLater();
    }
    m_page = page;
    m_parameter = parameter;
    page->setParent(this);
    layout()->addWidget(page);
    page->show();
    return true;
}

} // namespace Tolvane::Platform
