#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace Tolvane::Platform {

// Failures travel as exceptions. Every exception of our own carries a message
// meant for the user (the page shows it as it comes).
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// An argument was absent or unusable (a null address, say).
class ArgumentError : public Error { using Error::Error; };
// A text that should have been an absolute address was not.
class UriFormatError : public Error { using Error::Error; };
// A stored value had another type than the one asked for.
class TypeError : public Error { using Error::Error; };
// A file or folder operation failed.
class IoError : public Error { using Error::Error; };
// An HTTP request failed (no connection, status, size cap, timeout, scheme).
class NetworkError : public Error { using Error::Error; };
// A document could not be read as what it was expected to be.
class FormatError : public Error { using Error::Error; };

// The message text of any failure, our own or a standard one.
QString errorMessage(const std::exception &e);
QString errorMessage(std::exception_ptr e);

} // namespace Tolvane::Platform
