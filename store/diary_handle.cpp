#include "store/diary_handle.h"

namespace store {

void DiaryHandle::reset()
{
    日记_dict.clear();
    back_path_default.clear();
    back_file_path.clear();
    back_path.clear();
    data_path.clear();
    keptStorePath.clear();
    knownStore = KnownStore();
    m_listener = nullptr;
}

DiaryHandle &theDiary()
{
    static DiaryHandle handle;
    return handle;
}

// The specification's names of the process's diary and folders, as
// references into the process's handle (see theDiary()).
Diary &日记_dict = theDiary().日记_dict;
QString &back_path_default = theDiary().back_path_default;
QString &back_file_path = theDiary().back_file_path;
QString &back_path = theDiary().back_path;
QString &data_path = theDiary().data_path;

} // namespace store
