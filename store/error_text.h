#pragma once

#include <QString>

#include <cstring>

// The error texts that the readers and writers of files report in, in one
// place.
namespace store {

// Hands `text` to the caller's error string, when the caller asked for one.
inline void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The system's words for an error number (errno), in the locale's language.
inline QString systemErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace store
