/*
 * Keeps whole texts in a list with an index to the current one; the list is never empty, so
 * reading at the index is valid.
 */
#include "window_kit/undo_history.h"

namespace view {

void UndoHistory::reset(const QString &text)
{
    m_states = { text };
    m_index = 0;
}

bool UndoHistory::record(const QString &text)
{
    if (text == m_states.at(m_index))
        return false;
    m_states.resize(m_index + 1);
    m_states.append(text);
    ++m_index;
    // Fifty steps need 51 states; dropping the first shifts the others down, and the index
    // follows.
    while (m_states.size() > kMaxSteps + 1) {
        m_states.removeFirst();
        --m_index;
    }
    return true;
}

std::optional<QString> UndoHistory::undo(const QString &current)
{
    // Unrecorded changes are undone without moving the index.
    if (current != m_states.at(m_index))
        return m_states.at(m_index);
    if (m_index == 0)
        return std::nullopt;
    --m_index;
    return m_states.at(m_index);
}

std::optional<QString> UndoHistory::redo(const QString &current)
{
    if (current != m_states.at(m_index) || m_index + 1 >= m_states.size())
        return std::nullopt;
    ++m_index;
    return m_states.at(m_index);
}

} // namespace view
