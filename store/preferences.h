#pragma once

#include <QJsonObject>
#include <QString>

// What the person chose in the windows and expects to find again at the next
// start (which windows were open, options), in a small file of its own in
// the default data folder: "窗口设置.json". Never the diary itself.
namespace store {

inline const QString kPreferencesFileName = QStringLiteral("窗口设置.json");

class Preferences {
public:
    // No file: every value is its default and nothing is written.
    Preferences() = default;
    // Reads `path`. A file that is missing gives the defaults; one that cannot
    // be read or is not a JSON object is left alone: the values are the
    // defaults and changes are kept for this run only, never written over it.
    explicit Preferences(const QString &path);

    bool flag(const QString &name, bool fallback = false) const;
    // Sets a value and writes the file at once (atomically, the account's
    // alone). False with `error` when it could not be written; the value
    // holds for this run either way.
    bool setFlag(const QString &name, bool value, QString *error = nullptr);

    const QString &path() const { return m_path; }
    // False when the file was there but could not be read (it is not written).
    bool writable() const { return !m_path.isEmpty() && !m_unreadable; }

private:
    QString m_path;
    QJsonObject m_values;
    bool m_unreadable = false;
};

} // namespace store
