#pragma once
// The main window on the real serial layer (termios) and the Qt event loop,
// with the ports of a KV27_PORTS directory of the test's own, its own
// settings file and a message recorder.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "runtime/QtRuntime.h"
#include "serial/posix/PosixSerialLibrary.h"
#include "ui/OperatorMessages.h"
#include "ui/frmMain.h"

using namespace kv27;

struct WindowOnLine {
  QtRuntime runtime;
  std::unique_ptr<PosixSerialLibrary> library;
  kv27::RecordingMessages messages;
  QTemporaryDir settingsDir;
  std::unique_ptr<QSettings> settings;
  std::unique_ptr<frmMain> window;

  // Shows the window with the ports of `portsDir`, told of the ports that
  // come and go by `arrivals` when given.
  void Start(const std::string& portsDir, PortArrivals* arrivals = nullptr) {
    qputenv("KV27_PORTS", QByteArray::fromStdString(portsDir));
    library = std::make_unique<PosixSerialLibrary>();
    settings = std::make_unique<QSettings>(settingsDir.filePath("kv27.conf"), QSettings::IniFormat);
    window = std::make_unique<frmMain>(*library, runtime, messages, *settings);
    window->SetPortArrivals(arrivals);
    window->show();
  }
  ~WindowOnLine() {
    window.reset();
    qunsetenv("KV27_PORTS");
  }

  // Controls by their object names, as the operator's view and the catalogue
  // name them.
  template <class T = QWidget>
  T* Named(const char* name) const {
    return window->findChild<T*>(QString::fromUtf8(name));
  }
  QComboBox* List(const char* name) const { return Named<QComboBox>(name); }
  QLineEdit* Edit(const char* name) const { return Named<QLineEdit>(name); }
  void Click(const char* name) const {
    QTest::mouseClick(Named<QPushButton>(name), Qt::LeftButton);
  }

  // Opens COM`port` at `rate` with one stop bit and no parity.
  bool Open(int port, const char* rate) {
    List("ComboPort")->setCurrentText(QStringLiteral("COM%1").arg(port));
    List("Combt")->setCurrentText(QString::fromLatin1(rate));
    Click("cmdOpenPort");
    return window->oComm()->PortOpen();
  }

  // Waits, running the event loop, until `field` shows `text`.
  bool WaitForText(const char* field, const QString& text, int timeoutMs = 15000) const {
    return QTest::qWaitFor([&] { return Edit(field)->text() == text; }, timeoutMs);
  }
};
