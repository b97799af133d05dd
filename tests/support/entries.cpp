/*
 * Builds a two-field store entry, inserting the title before the text.
 */
#include "entries.h"

store::Entry entry(const QString &title, const QString &text)
{
    store::Entry e;
    e.insert({ store::标题, title });
    e.insert({ store::内容, text });
    return e;
}
