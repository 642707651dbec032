/*
 * Starts the program by raising SplashTimerOn before showing the splash, because its first showing
 * copies the flag to the timer.
 */
#include "app/Main.h"

namespace kv27 {

bool SplashTimerOn = false;

frmSplash* Main(Runtime& runtime, frmSplash::MainWindowFactory createMainWindow,
                frmSplash::LinkOpener openLink) {
  SplashTimerOn = true;
  auto* splash = new frmSplash(runtime, std::move(createMainWindow), std::move(openLink));
  splash->setAttribute(Qt::WA_DeleteOnClose);
  splash->show();
  return splash;
}

}  // namespace kv27
