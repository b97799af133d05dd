// Editing: the focus reload, storing what is typed, the guarded undo and the
// highlight mark.

#include "store/dates.h"
#include "store/diary_handle.h"
#include "view/app.h"
#include "window_kit/dialogs.h"
#include "view/main_view.h"
#include "window_kit/widgets.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>

#include <utility>

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// A key press that can change the text of an input.
bool changesText(const QKeyEvent *e)
{
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)
        || e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteStartOfWord)
        || e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine))
        return true;
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        return true;
    default:
        break;
    }
    if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString t = e->text();
    return !t.isEmpty() && t.at(0).isPrint();
}

} // namespace

bool 主界面::editFilter(QObject *watched, QEvent *event)
{
    const bool title = watched == 日记标题_Entry;
    const bool content = watched == 日记内容;
    const bool contentViewport = watched == 日记内容->viewport();
    if (!title && !content && !contentViewport)
        return false;

    switch (event->type()) {
    case QEvent::FocusOut:
        if (title || content)
            focusLeftField(watched, static_cast<const QFocusEvent *>(event)->reason());
        return false;
    case QEvent::FocusIn:
        if (!title && !content)
            return false;
        // The owner is asked for as the field takes the focus, before a key
        // can reach it: a question that opened at a key would take the keys
        // typed after it away from the entry.
        if (!ownerBeforeWriting())
            return true;
        if (focusBackFromMenu(watched, static_cast<const QFocusEvent *>(event)->reason()))
            return false;
        if (title)
            标题_focusin();
        else
            内容_focusin();
        return false;
    case QEvent::ShortcutOverride: {
        // The menu bar's edit commands have their keys (see buildMenu): the
        // content area leaves them to the commands instead of taking them as
        // its own editing keys.
        if (!content)
            return false;
        const auto *key = static_cast<const QKeyEvent *>(event);
        return editCommandKey(QKeySequence(key->keyCombination()));
    }
    case QEvent::KeyPress: {
        if (contentViewport)
            return false;
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (content && view::TextArea::leavesByKeyboard(key))
            return false; // the area moves the focus on; nothing is typed
        // The content area's own undo is off; these keys run the guarded commands.
        if (content && key->matches(QKeySequence::Undo)) {
            undo();
            return true;
        }
        if (content && key->matches(QKeySequence::Redo)) {
            redo();
            return true;
        }
        if (isModifierKey(key->key()))
            return false;
        return !beforeTextEdit(watched, changesText(key));
    }
    case QEvent::KeyRelease:
        if (title)
            更新标题();
        else if (content)
            更新日记();
        return false;
    case QEvent::InputMethod: {
        if (contentViewport)
            return false;
        const auto *im = static_cast<const QInputMethodEvent *>(event);
        return !beforeTextEdit(watched, !im->commitString().isEmpty());
    }
    case QEvent::MouseButtonPress:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        // A middle-click paste, a paste or cut from the context menu or a drop
        // lands in the stored text, never in a placeholder.
        if ((title || contentViewport) && m_needsReload)
            日记_focusin();
        return false;
    default:
        return false;
    }
}

// The focus leaves the title box or the content area. For the menu bar
// (Alt) or a popup (a context menu) it comes back to the same field
// when the menu closes; the command chosen there works on the text as it is
// (its selection, its undo steps), so that return is no arrival.
void 主界面::focusLeftField(QObject *field, Qt::FocusReason reason)
{
    const bool toMenu = reason == Qt::MenuBarFocusReason || reason == Qt::PopupFocusReason;
    m_fieldLeftForMenu = toMenu ? field : nullptr;
}

// True when the focus comes back to `field` from the menu bar or a popup it
// went to (see focusLeftField): the entry is not reloaded, so a command
// chosen with the keyboard leaves the field as the same command chosen with
// the mouse does (which never takes the focus). What such a command put
// there (the About text, another entry) is shown until the next key, as
// after a click. Arriving in any other way (the keyboard, a click, the
// window coming back after a box or another program) reloads as always.
bool 主界面::focusBackFromMenu(QObject *field, Qt::FocusReason reason)
{
    QObject *const left = std::exchange(m_fieldLeftForMenu, nullptr);
    const bool back = reason == Qt::MenuBarFocusReason || reason == Qt::PopupFocusReason
        || reason == Qt::ActiveWindowFocusReason;
    return left == field && back;
}

// The window went inactive for a box or another program (a popup menu keeps
// it active): the focus that comes back after it is a return to the window,
// which reloads.
void 主界面::windowDeactivated()
{
    if (!QApplication::activePopupWidget())
        m_fieldLeftForMenu = nullptr;
}

// The keys of the menu bar's edit commands (撤销, 恢复, 标红, 取消标红).
bool 主界面::editCommandKey(const QKeySequence &keys) const
{
    for (QAction *action : mainmenubar->actions()) {
        if (action->shortcuts().contains(keys))
            return true;
    }
    return false;
}

// Runs before a key or an input-method text reaches the title box or the
// content area. False swallows it.
bool 主界面::beforeTextEdit(QObject *, bool editsText)
{
    if (editsText && 当前主人().isEmpty())
        return ensureNamedOwner();
    if (m_needsReload)
        日记_focusin();
    return true;
}

// Nothing is ever written under the empty owner name (the next start-up would
// drop it): with an empty diary and an empty owner box, an edit that reaches
// the title box or the content area without a name (the focus was there
// before the owner went) asks for one, then reloads the shown day under it.
bool 主界面::ensureNamedOwner()
{
    if (!askOwnerName())
        return false;
    日记_focusin();
    更新日记汇总信息(current_dateV());
    return true;
}

// The title box or the content area takes the focus: without an owner the
// name is asked for now. Declined, the focus goes to the owner box, where a
// name is written, so that the keys that follow land there and not in an
// entry that cannot be stored. False when there is still no owner.
bool 主界面::ownerBeforeWriting()
{
    if (!当前主人().isEmpty())
        return true;
    if (m_askingOwner)
        return false;
    m_askingOwner = true;
    const bool named = askOwnerName();
    m_askingOwner = false;
    if (!named) {
        主人姓名->setFocus(Qt::OtherFocusReason);
        return false;
    }
    更新日记汇总信息(current_dateV());
    return true;
}

// The entry the title box and the content area show went from the diary while
// the person was writing in it (a merge of what another computer wrote, or
// another window): it comes back as the focus reload makes it, holding what
// the two show, so that nothing on screen is missing from the diary. Only
// under a date box text that is a date key, as the focus reload makes it.
bool 主界面::keepShownEntry()
{
    const QString owner = 当前主人();
    const QString day = current_dateV();
    if (owner.isEmpty() || store::dateKey(day) != day)
        return false;
    store::DiaryHandle &diary = m_diary;
    diary.ensureEntry(owner, day);
    diary.setField(owner, day, store::标题, 日记标题V());
    diary.setField(owner, day, store::内容, 日记内容->exactText());
    return true;
}

// Stores one field of the shown entry; an entry that went meanwhile comes back
// first (see keepShownEntry).
bool 主界面::storeShownField(const QString &field, const QString &text)
{
    const QString owner = 当前主人();
    if (owner.isEmpty())
        return false;
    if (m_diary.setField(owner, current_dateV(), field, text))
        return true;
    return keepShownEntry() && m_diary.setField(owner, current_dateV(), field, text);
}

void 主界面::日记_focusin()
{
    const QString key = store::dateKey(current_dateV());
    const QString owner = 当前主人();
    QString title;
    QString text;
    if (!owner.isEmpty()) {
        const store::Entry &entry = m_diary.ensureEntry(owner, key);
        if (entry.find(store::标题) == entry.end())
            m_diary.setField(owner, key, store::标题, QString());
        if (entry.find(store::内容) == entry.end())
            m_diary.setField(owner, key, store::内容, QString());
        title = store::fieldText(entry, store::标题);
        text = store::fieldText(entry, store::内容);
    }

    m_settingTitle = true;
    if (日记标题_Entry->text() != title)
        日记标题_Entry->setText(title);
    m_settingTitle = false;
    replaceContentKeepingPlace(text);
    describeShownDay(current_dateV(), !owner.isEmpty());
    sig = get_sig(contentText());
    m_needsReload = false;
    startFreshHistory();
}

void 主界面::标题_focusin()
{
    日记_focusin();
}

void 主界面::内容_focusin()
{
    日记_focusin();
}

void 主界面::更新标题()
{
    if (m_needsReload || m_settingTitle)
        return;
    storeShownField(store::标题, 日记标题V());
}

void 主界面::titleEdited()
{
    更新标题();
}

void 主界面::更新日记()
{
    if (m_needsReload)
        return;
    if (!storeShownField(store::内容, contentText()))
        return; // no entry under the date box text: nothing stored, no step
    m_history.record(日记内容->exactText());
}

// Text the person changed. Stored at once, so that closing right after a
// paste, a drop or a cut with the mouse loses nothing; such a change, made
// without a key, ends its own undo step (a key's step ends at its release).
void 主界面::contentChanged()
{
    if (m_programmatic > 0 || m_needsReload)
        return;
    // An input method's composing text changes the layout, not the text.
    const QString text = 日记内容->exactText();
    if (text == m_lastSeenText)
        return;
    m_lastSeenText = text;
    if (!storeShownField(store::内容, contentText()))
        return;
    if (!日记内容->inKeyPress())
        m_history.record(日记内容->exactText());
}

QByteArray 主界面::get_sig(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
}

void 主界面::undo()
{
    if (sig.isEmpty() || get_sig(contentText()) == sig)
        return;
    if (const std::optional<QString> text = m_history.undo(日记内容->exactText()))
        replaceContentKeepingPlace(*text);
}

void 主界面::redo()
{
    if (const std::optional<QString> text = m_history.redo(日记内容->exactText()))
        replaceContentKeepingPlace(*text);
}

void 主界面::font_red()
{
    markSelection(QColor(Qt::yellow), QColor(Qt::red));
}

void 主界面::font_black()
{
    markSelection(QColor(Qt::black), QColor(背景色.isEmpty() ? QStringLiteral("wheat") : 背景色.first()));
}

// The one "font" mark: on screen only, never part of the text.
void 主界面::markSelection(const QColor &foreground, const QColor &background)
{
    clearMark();
    const QTextCursor selection = 日记内容->textCursor();
    if (!selection.hasSelection())
        return;
    QTextEdit::ExtraSelection mark;
    mark.cursor = selection;
    mark.format.setForeground(foreground);
    mark.format.setBackground(background);
    日记内容->setExtraSelections({ mark });
}

void 主界面::clearMark()
{
    日记内容->setExtraSelections({});
}

void 主界面::startFreshHistory()
{
    m_history.reset(日记内容->exactText());
}

void 主界面::setContentProgrammatically(const QString &text)
{
    ++m_programmatic;
    clearMark();
    日记内容->setExactText(text);
    m_lastSeenText = text;
    --m_programmatic;
}

// Replaces the content area's text by changing only the part of the document
// that differs, so the cursor and the scroll position stay where the person
// was. The document is compared in its own form (a line break of any kind is
// one block break there); the exact text becomes `text`.
void 主界面::replaceContentKeepingPlace(const QString &text)
{
    clearMark();
    if (日记内容->exactText() == text)
        return;
    const QString old = 日记内容->document()->toRawText();
    const QString shown = view::documentForm(text);
    if (old == shown) {
        日记内容->adoptExactText(text);
        m_lastSeenText = text;
        return;
    }
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(old.size(), shown.size());
    while (prefix < shorter && old.at(prefix) == shown.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (
        suffix < shorter - prefix && old.at(old.size() - 1 - suffix) == shown.at(shown.size() - 1 - suffix))
        ++suffix;
    // Never between the two halves of a character above U+FFFF.
    if (prefix > 0 && old.at(prefix - 1).isHighSurrogate())
        --prefix;
    if (suffix > 0 && old.at(old.size() - suffix).isLowSurrogate())
        --suffix;

    ++m_programmatic;
    QTextCursor cursor(日记内容->document());
    cursor.setPosition(static_cast<int>(prefix));
    cursor.setPosition(static_cast<int>(old.size() - suffix), QTextCursor::KeepAnchor);
    cursor.insertText(shown.mid(prefix, shown.size() - suffix - prefix));
    日记内容->adoptExactText(text);
    m_lastSeenText = text;
    --m_programmatic;
    日记内容->setTextCursor(cursor);
}
