#include "store/json_reader.h"

// Interim: the simdjson reader replaces this.
namespace store {

DiaryReadResult readDiary(QByteArrayView)
{
    return {ReadStatus::NotJson, {}, QStringLiteral("reader not built yet")};
}

}  // namespace store
