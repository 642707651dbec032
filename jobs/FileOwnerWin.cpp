/*
 * Answers true for every file without looking at its owner.
 */
#include "jobs/FileOwner.h"

namespace kv27 {

bool OwnedByThisUser(const QFileInfo&) { return true; }

}  // namespace kv27
