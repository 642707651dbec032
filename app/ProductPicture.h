#pragma once
// The product's pictures, drawn by the program itself: the splash window's
// product image and the program icon. Both need a running QGuiApplication
// (for fonts).
#include <QByteArray>
#include <QImage>

namespace kv27 {

// The KV27 module on a DIN rail beside its name and main features,
// 800 x 641 pixels, opaque.
QImage DrawProductPicture();

// The program icon: the module's front seen head-on, `size` x `size` pixels
// with a transparent surround. Sizes below 16 are drawn at 16.
QImage DrawProductIcon(int size);

// The sizes the program icon is drawn at for the desktop and the window.
inline constexpr int kProgramIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The program icon as a Windows icon file (.ico): one image of each of
// kProgramIconSizes, each stored as PNG (as Windows Vista and later read
// them), smallest first.
QByteArray ProductIconFile();

}  // namespace kv27
