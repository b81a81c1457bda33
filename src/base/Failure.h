#pragma once

// Failures thrown across the code base. Every one has a description that a
// catcher may show; ZibError's is its message, word for word.

#include <QString>

#include <exception>
#include <optional>

class Failure : public std::exception
{
public:
    virtual QString description() const = 0;
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// The error whose message the user sees unchanged.
class ZibError : public Failure
{
public:
    ZibError(QString message, int status = 0, std::optional<QString> code = std::nullopt)
        : message(std::move(message))
        , status(status)
        , code(std::move(code))
    {}
    QString description() const override { return message; }

    QString message;
    int status = 0; // HTTP status; 401 when the sign-in ran out; 0 when no reply came or the failure was local
    std::optional<QString> code;
};

// A reply body that did not hold the record the call expects.
class DecodeError : public Failure
{
public:
    explicit DecodeError(QString why)
        : why(std::move(why))
    {}
    QString description() const override;
    QString why;
};

// The description of whatever a task threw.
QString describe(const std::exception_ptr &error);
