/*
 * Passes an address to the desktop and logs a warning if refused.
 */
#include "app/OpenLink.h"

#include <QDebug>
#include <QDesktopServices>

namespace kv27 {

void OpenLink(const QUrl& url) {
  if (!QDesktopServices::openUrl(url)) {
    qWarning().noquote() << "kv27: no program to open" << url.toString();
  }
}

}  // namespace kv27
