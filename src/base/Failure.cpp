#include "base/Failure.h"

#include <QCoreApplication>

const char *Failure::what() const noexcept
{
    m_what = description().toUtf8();
    return m_what.constData();
}

QString DecodeError::description() const
{
    return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
}

QString describe(const std::exception_ptr &error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const Failure &f) {
        return f.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Something went wrong.");
    }
}
