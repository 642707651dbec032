#pragma once
// Whose a file is, where the system says so: the one place the jobs ask
// the platform about a file's owner.
#include <QFileInfo>

namespace kv27 {

// True when `file` belongs to the user this process runs as. On a system
// whose files carry no owner id Qt can compare (Windows), every file is
// taken as the user's own: the folder's permissions decide there.
bool OwnedByThisUser(const QFileInfo& file);

}  // namespace kv27
