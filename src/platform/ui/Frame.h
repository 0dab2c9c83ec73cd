#pragma once

#include "platform/ui/Event.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace Tolvane::Platform {

class IXamlMetadataProvider;

// The type of a page, by its markup full name ("Tolvane.MainPage").
struct TypeName {
    QString Name;
};

class NavigationFailedEventArgs {
public:
    explicit NavigationFailedEventArgs(TypeName sourcePageType, QString reason = {})
        : m_sourcePageType(std::move(sourcePageType)), m_reason(std::move(reason)) {}
    const TypeName &SourcePageType() const { return m_sourcePageType; }
    // Why the page could not be made (for diagnostics).
    const QString &reason() const { return m_reason; }
    bool Handled() const { return m_handled; }
    void SetHandled(bool handled) const { m_handled = handled; }

private:
    TypeName m_sourcePageType;
    QString m_reason;
    mutable bool m_handled = false;
};

// Holds the current page. It creates pages by their full name through the type
// information of the application object (IXamlMetadataProvider).
class Frame : public QWidget {
    Q_OBJECT
public:
    explicit Frame(QWidget *parent = nullptr);

    // The current page, or null while the frame shows none.
    QWidget *Content() const { return m_page; }
    // The parameter the current page was navigated with.
    QVariant navigationParameter() const { return m_parameter; }

    // Creates the page and shows it in place of the current one. When the page
    // cannot be made, raises NavigationFailed and answers false; a failure that
    // escapes a NavigationFailed handler is an unhandled error of the application.
    bool Navigate(const QString &sourcePageType, const QVariant &parameter = {});

    Event<QObject *, const NavigationFailedEventArgs &> NavigationFailed;

private:
    IXamlMetadataProvider *provider() const;

    QPointer<QWidget> m_page;
    QVariant m_parameter;
};

} // namespace Tolvane::Platform
