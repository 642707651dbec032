// The kv27 program: the splash window, then the main window on the real
// serial ports, the real clock and timers, and the desktop's message boxes.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QSettings>
#include <cstdio>

#include "app/CloseOnSignal.h"
#include "app/Main.h"
#include "app/OpenLink.h"
#include "app/ProductPicture.h"
#include "runtime/QtRuntime.h"
#include "serial/RoutingSerialLibrary.h"
#include "serial/ToolSettings.h"
#include "serial/network/NetworkSerialLibrary.h"
#include "serial/system/SystemPortArrivals.h"
#include "serial/system/SystemSerialLibrary.h"
#include "ui/Language.h"
#include "ui/OperatorMessages.h"
#include "ui/Product.h"
#include "ui/frmMain.h"

using namespace kv27;

namespace {

// What the main window works with for the whole run. It outlives the window.
struct Services {
  QtRuntime runtime;
  // The tool's settings, or this run's only when the settings file is not a
  // regular file (the window says so as it loads).
  ToolSettings store;
  QSettings& settings = store.Settings();
  std::unique_ptr<SerialLibrary> serial = SystemSerialPorts();         // the serial ports present
  NetworkSerialLibrary network{NetworkPorts::FromSettings(settings)};  // [NetworkPorts]
  RoutingSerialLibrary ports{*serial, network};
  // The system's word on ports that come and go, for the window's list.
  std::unique_ptr<PortArrivals> arrivals = SystemPortArrivals();
  kv27::MessageBoxMessages messages;
  QPointer<QWidget> mainWindow;
};

QWidget* CreateMainWindow(Services& services) {
  auto* window =
      new frmMain(services.ports, services.runtime, services.messages, services.settings);
  window->SetNetworkLibrary(&services.network);
  window->SetPortArrivals(services.arrivals.get());
  if (const auto& refused = services.store.Refused()) window->SetRefusedSettingsFile(*refused);
  window->setAttribute(Qt::WA_DeleteOnClose);
  services.messages.SetParent(window);
  services.mainWindow = window;
  return window;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : kProgramIconSizes) {
    icon.addPixmap(QPixmap::fromImage(DrawProductIcon(size)));
  }
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kv27"));
  QApplication::setOrganizationName(QStringLiteral("kv27"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kv27::kAppId));
  QApplication::setWindowIcon(ProgramIcon());
  QApplication::setQuitOnLastWindowClosed(true);
  CloseWindowsOnSignals();

  int rc = 0;
  {
    Services services;
    if (const auto& refused = services.store.Refused()) {
      std::fprintf(stderr, "kv27: %s; the settings of this run are neither read nor saved\n",
                   refused->Text().c_str());
    }
    // Chinese unless KV27_LANG or the remembered choice says otherwise; the
    // system locale has no say. Without the English file the tool stays
    // Chinese; without Qt's Chinese its standard buttons stay English.
    QString missing;
    if (!kv27::UseLanguage(kv27::StartLanguage(services.settings), &missing)) {
      std::fprintf(stderr, "kv27: translation %s not found\n", qUtf8Printable(missing));
    }
    QPointer<frmSplash> splash = Main(
        services.runtime, [&services] { return CreateMainWindow(services); }, OpenLink);
    rc = QApplication::exec();
    // Windows closed just before the end are still waiting to be deleted;
    // they go now, while what they use still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete splash.data();
    delete services.mainWindow.data();
  }
  return rc;
}
