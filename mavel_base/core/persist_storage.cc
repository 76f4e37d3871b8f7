/*
 * Anchors the abstract store's destructor in one translation unit.
 */
#include "mavel_base/core/persist_storage.h"

namespace mavel {

PersistStorage::~PersistStorage() = default;

}  // namespace mavel
