/*
 * Compares the file's numeric owner ID with the process's real user ID.
 */
#include <unistd.h>

#include "jobs/FileOwner.h"

namespace kv27 {

bool OwnedByThisUser(const QFileInfo& file) { return file.ownerId() == ::getuid(); }

}  // namespace kv27
