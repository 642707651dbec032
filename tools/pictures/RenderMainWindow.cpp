// Renders the main window after start-up as scripts/demo.sh shows it (COM1
// the only port, selected with 9600 bit/s) to the PNG file named on the
// command line, in Chinese, or in English with
// KV27_LANG=en. Runs on any Qt platform; the offscreen one needs no display.
#include <QApplication>
#include <cstdio>

#include "testing/FakeSerialLibrary.h"
#include "testing/VirtualRuntime.h"
#include "tools/pictures/RenderSettings.h"
#include "ui/OperatorMessages.h"
#include "ui/frmMain.h"

using namespace kv27;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  VirtualRuntime runtime;
  FakeSerialLibrary library(runtime.clock());
  library.AddPort(1, "/dev/ttyUSB0");
  kv27::RecordingMessages messages;
  RenderSettings render;
  if (!render.Prepare()) return 1;

  frmMain window(library, runtime, messages, render.settings);
  window.show();
  app.processEvents();
  if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
