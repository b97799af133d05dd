/*
 * Keeps boolean settings in one JSON object, parsed once at construction and written back whole
 * when a flag changes, unless the file proved unreadable.
 */
#include "store/preferences.h"

#include "store/atomic_file.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace store {

Preferences::Preferences(const QString &path)
    : m_path(path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QByteArray bytes;
    if (!readWholeFile(path, bytes)) {
        m_unreadable = true;
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        m_unreadable = true;
        return;
    }
    m_values = doc.object();
}

bool Preferences::flag(const QString &name, bool fallback) const
{
    const QJsonValue v = m_values.value(name);
    // A value of another JSON type, such as 1 or "true", counts as absent and gives the fallback.
    return v.isBool() ? v.toBool() : fallback;
}

bool Preferences::setFlag(const QString &name, bool value, QString *error)
{
    // A missing name reads as Undefined, which differs from false, so a first false is still
    // stored and written.
    if (m_values.value(name) == QJsonValue(value))
        return true;
    m_values.insert(name, value);
    if (!writable()) {
        if (error)
            *error = m_path.isEmpty() ? QString() : QStringLiteral("无法读取的设置文件不会被覆盖：%1").arg(m_path);
        return m_path.isEmpty();
    }
    return writeFileAtomically(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Indented), error);
}

} // namespace store
