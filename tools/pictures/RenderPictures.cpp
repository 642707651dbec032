// Build-time helper: writes the program's pictures as PNG files, so that the
// icons installed for the desktop are the ones the program draws.
//   kv27-render-pictures icon SIZE FILE
//   kv27-render-pictures ico FILE        (every size, for the Windows programs)
//   kv27-render-pictures picture FILE
//   kv27-render-pictures splash FILE     (the whole splash window)
#include <QApplication>
#include <QFile>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "app/ProductPicture.h"
#include "app/frmSplash.h"
#include "testing/VirtualRuntime.h"

using namespace kv27;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  QImage image;
  QString file;
  if (args.size() == 4 && args[1] == QLatin1String("icon")) {
    bool ok = false;
    const int size = args[2].toInt(&ok);
    if (!ok || size < 16 || size > 1024) {
      std::fprintf(stderr, "icon size must be a number from 16 to 1024\n");
      return 2;
    }
    image = DrawProductIcon(size);
    file = args[3];
  } else if (args.size() == 3 && args[1] == QLatin1String("ico")) {
    QFile ico(args[2]);
    if (!ico.open(QIODevice::WriteOnly) || ico.write(ProductIconFile()) < 0 || !ico.flush()) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
      return 1;
    }
    return 0;
  } else if (args.size() == 3 && args[1] == QLatin1String("picture")) {
    image = DrawProductPicture();
    file = args[2];
  } else if (args.size() == 3 && args[1] == QLatin1String("splash")) {
    // Virtual time never moves here, so the splash stays as it is at start.
    VirtualRuntime runtime;
    frmSplash splash(
        runtime, [] { return new QWidget; }, [](const QUrl&) {});
    image = splash.grab().toImage();
    file = args[2];
  } else {
    std::fprintf(stderr, "usage: %s icon SIZE FILE | ico FILE | picture FILE | splash FILE\n",
                 argv[0]);
    return 2;
  }
  if (!image.save(file, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return 1;
  }
  return 0;
}
