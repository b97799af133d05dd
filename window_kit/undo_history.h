#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace view {

// The content area's undo history, kept by the view rather than by Qt so that
// a step ends exactly where the view says (after each key release whose text
// was stored) and undo never goes past the text as it was loaded: every
// display and reload starts a fresh history. At most 50 steps; the oldest
// goes first.
class UndoHistory {
public:
    static constexpr int kMaxSteps = 50;

    // A fresh history whose first state is `text`.
    void reset(const QString &text);
    // Ends a step at `text`; false (nothing recorded) when it did not change.
    // Discards what could have been redone.
    bool record(const QString &text);
    // The text one step back from `current`: the last recorded state when
    // `current` has changes not yet recorded, else the state before it.
    // nullopt when there is nothing to undo.
    std::optional<QString> undo(const QString &current);
    // The text one step forward; nullopt when there is none or when `current`
    // holds changes not yet recorded.
    std::optional<QString> redo(const QString &current);

    int steps() const { return static_cast<int>(m_states.size()) - 1; }
    int position() const { return m_index; }

private:
    QStringList m_states { QString() };
    int m_index = 0;
};

} // namespace view
