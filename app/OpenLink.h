#pragma once
// Opens a web address with the desktop's default handler (normally the web
// browser). What the handler then does is outside the tool.
#include <QUrl>

namespace kv27 {

// Hands `url` to the desktop. A failure to find a handler is written as a
// warning on stderr; the caller is not told, as there is nothing it could do.
void OpenLink(const QUrl& url);

}  // namespace kv27
