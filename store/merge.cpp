#include "store/merge.h"

namespace store {

void 数据库更新(Diary &local, const Diary &other)
{
    for (const auto &[owner, theirEntries] : other) {
        auto mine = local.find(owner);
        if (mine == local.end()) {
            local.insert({ owner, theirEntries });
            continue;
        }
        OwnerEntries &entries = mine.value();
        for (const auto &[key, theirEntry] : theirEntries) {
            auto e = entries.find(key);
            if (e == entries.end()) {
                entries.insert({ key, theirEntry });
                continue;
            }
            Entry &entry = e.value();
            for (const auto &[field, text] : theirEntry)
                entry.try_emplace(field, text);
        }
    }
}

} // namespace store
