/*
 * Paints the product image and the program icon from shapes, gradients and text. The picture is
 * built back to front: backdrop, rail, module, then the text column, so a later step covers an
 * earlier one. Small helpers draw screws, LEDs and terminal blocks at a given place; some leave
 * their own pen and brush set, so the code after them sets what it needs again. The icon file is
 * made by drawing the icon once per listed size and packing the PNG results behind a directory.
 */
#include "app/ProductPicture.h"

#include <QBuffer>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <vector>

#include "device/LineSettings.h"

namespace kv27 {

namespace {

// The layout below uses fixed pixel positions chosen for this size, so changing these two values
// does not rescale the rail, the module or the text.
constexpr int kPictureWidth = 800;
constexpr int kPictureHeight = 641;

// The families are tried in order, with fonts that have Chinese characters first because the
// picture's text needs them. The size is in points, so its pixel height depends on the image's
// resolution.
QFont Sans(double pointSize, int weight = QFont::Normal) {
  QFont font;
  font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
  font.setPointSizeF(pointSize);
  font.setWeight(QFont::Weight(weight));
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// For text that must fit a box given in pixels. setPixelSize replaces the 10 points passed to
// Sans, and the lower limit of 1 is there because Qt refuses a pixel size of zero or less.
QFont PixelSans(int pixelSize, int weight = QFont::Normal) {
  QFont font = Sans(10, weight);
  font.setPixelSize(std::max(1, pixelSize));
  return font;
}

// A slotted screw head seen from the front, centred at `c`.
void DrawScrew(QPainter& p, QPointF c, double r) {
  // The gradient's centre is shifted up and to the left by 0.35 r, so the light seems to come from
  // there and the opposite rim is darkest.
  QRadialGradient metal(c - QPointF(r * 0.35, r * 0.35), r * 1.4);
  metal.setColorAt(0, QColor(0xf4, 0xf4, 0xf0));
  metal.setColorAt(0.6, QColor(0xa8, 0xaa, 0xac));
  metal.setColorAt(1, QColor(0x5c, 0x60, 0x64));
  p.setPen(QPen(QColor(0x3a, 0x3d, 0x40), std::max(1.0, r * 0.12)));
  p.setBrush(metal);
  p.drawEllipse(c, r, r);
  // save() and restore() keep the shift and the rotation from moving what the caller draws next.
  // Between them the origin is the screw's centre, and two bars at right angles are turned 35
  // degrees anticlockwise.
  p.save();
  p.translate(c);
  p.rotate(-35);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x35, 0x38, 0x3b));
  p.drawRoundedRect(QRectF(-r * 0.78, -r * 0.13, r * 1.56, r * 0.26), r * 0.1, r * 0.1);
  p.drawRoundedRect(QRectF(-r * 0.13, -r * 0.78, r * 0.26, r * 1.56), r * 0.1, r * 0.1);
  p.restore();
}

// A status LED; `lit` draws its glow.
void DrawLed(QPainter& p, QPointF c, double r, QColor colour, bool lit) {
  // The glow goes first so that the body covers its middle. It fades to the same colour at alpha
  // 0, which leaves no visible edge; for r = 6.5 it reaches 20.8 pixels from the centre.
  if (lit) {
    QRadialGradient glow(c, r * 3.2);
    QColor halo = colour;
    halo.setAlpha(110);
    glow.setColorAt(0, halo);
    halo.setAlpha(0);
    glow.setColorAt(1, halo);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, r * 3.2, r * 3.2);
  }
  // An unlit LED keeps its hue and only gets darker, so its colour can still be told.
  QRadialGradient body(c - QPointF(r * 0.3, r * 0.3), r * 1.2);
  body.setColorAt(0, lit ? colour.lighter(180) : colour.darker(170));
  body.setColorAt(1, lit ? colour : colour.darker(260));
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
  p.setBrush(body);
  p.drawEllipse(c, r, r);
}

// A row of four pluggable screw terminals with their wire openings, inside `box`.
// `openingsBelow` puts the wire openings on the side away from the module's centre.
void DrawTerminalBlock(QPainter& p, const QRectF& box, bool openingsBelow) {
  // Heights are fractions of the box and the two layouts mirror each other: screws at 0.36 or
  // 0.64, openings from 0.72 to 0.90 or from 0.10 to 0.28. The screw radius follows the pitch
  // instead, so a much flatter box would let screws run into the openings. With a box of 190 x 58
  // the pitch is 47.5 and the radius 14.25.
  QLinearGradient green(box.topLeft(), box.bottomLeft());
  green.setColorAt(0, QColor(0x2f, 0x9a, 0x55));
  green.setColorAt(1, QColor(0x1b, 0x63, 0x36));
  p.setPen(QPen(QColor(0x10, 0x3d, 0x22), 1.2));
  p.setBrush(green);
  p.drawRoundedRect(box, 4, 4);
  const int kTerminals = 4;
  const double pitch = box.width() / kTerminals;
  for (int i = 0; i < kTerminals; ++i) {
    const double x = box.left() + pitch * i;
    const double screwY = box.top() + box.height() * (openingsBelow ? 0.36 : 0.64);
    const double openY = box.top() + box.height() * (openingsBelow ? 0.72 : 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0e, 0x2e, 0x1a));
    p.drawRoundedRect(QRectF(x + pitch * 0.2, openY, pitch * 0.6, box.height() * 0.18), 2, 2);
    DrawScrew(p, QPointF(x + pitch / 2, screwY), pitch * 0.3);
    // Dividers go between terminals only, so the first one, whose left side is the box's edge,
    // gets none.
    if (i > 0) {
      p.setPen(QPen(QColor(0x15, 0x4a, 0x2a), 1));
      p.drawLine(QPointF(x, box.top() + 3), QPointF(x, box.bottom() - 3));
    }
  }
}

// A top-hat DIN rail from the left edge of the picture to `width`, at height `y`.
void DrawDinRail(QPainter& p, double y, double width) {
  // DrawProductPicture subtracts half of this height to centre the rail on the module, so the two
  // must change together.
  const double h = 70;
  QLinearGradient steel(0, y, 0, y + h);
  steel.setColorAt(0, QColor(0xd9, 0xdc, 0xdf));
  steel.setColorAt(0.08, QColor(0x9a, 0x9f, 0xa4));
  steel.setColorAt(0.16, QColor(0xe6, 0xe8, 0xea));
  steel.setColorAt(0.5, QColor(0xb8, 0xbc, 0xc0));
  steel.setColorAt(0.84, QColor(0xe2, 0xe4, 0xe6));
  steel.setColorAt(0.92, QColor(0x8e, 0x93, 0x98));
  steel.setColorAt(1, QColor(0xcc, 0xcf, 0xd2));
  p.setPen(Qt::NoPen);
  p.setBrush(steel);
  p.drawRect(QRectF(0, y, width, h));
  // The slots punched along the rail.
  for (double x = 18; x + 40 < width; x += 64) {
    QRectF slot(x, y + h * 0.36, 36, h * 0.28);
    p.setBrush(QColor(0x4a, 0x4f, 0x55));
    p.drawRoundedRect(slot, slot.height() / 2, slot.height() / 2);
    p.setBrush(QColor(0x6b, 0x70, 0x76));
    // The lighter shape covers only the upper part of the slot, and the dark strip left below it
    // gives the slot depth.
    p.drawRoundedRect(slot.adjusted(2, 2, -2, -slot.height() / 2), 4, 4);
  }
  // The sawn end of the rail.
  QLinearGradient end(width - 6, 0, width, 0);
  // Runs from clear to a faint black, so the rail's own shading stays visible under the darkened
  // end.
  end.setColorAt(0, QColor(0, 0, 0, 0));
  end.setColorAt(1, QColor(0, 0, 0, 90));
  p.setBrush(end);
  p.drawRect(QRectF(width - 6, y, 6, h));
}

// The module's housing and front, its left edge at `x`, its top at `y`.
void DrawModule(QPainter& p, double x, double y) {
  const double w = 250, h = 470;
  // The shoulders are drawn 20 pixels longer than this and before the centre body, which then
  // hides their inner rounded corners. The body gets what is left: 470 - 2 * 84 = 302 pixels.
  const double shoulder = 84;  // height of the terminal sections, top and bottom
  const double inset = 16;     // the raised centre section is wider than the shoulders

  // Soft shadow on the backdrop.
  for (int i = 0; i < 14; ++i) {
    // Fourteen faint layers, each one pixel larger on every side than the last, add up where they
    // overlap. The middle is darkened by about 43 percent and the rim hardly at all, which makes
    // the edge soft. The shadow lies 14 pixels to the right and 18 down.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 10));
    p.drawRoundedRect(QRectF(x + 14 - i, y + 18 - i, w + 2 * i, h + 2 * i), 18 + i, 18 + i);
  }

  // Terminal shoulders.
  QLinearGradient shoulderShade(x, 0, x + w, 0);
  shoulderShade.setColorAt(0, QColor(0xc9, 0xcb, 0xc6));
  shoulderShade.setColorAt(0.15, QColor(0xe4, 0xe5, 0xe0));
  shoulderShade.setColorAt(0.85, QColor(0xdc, 0xdd, 0xd8));
  shoulderShade.setColorAt(1, QColor(0xb4, 0xb6, 0xb1));
  p.setPen(QPen(QColor(0x7d, 0x80, 0x7c), 1.5));
  p.setBrush(shoulderShade);
  p.drawRoundedRect(QRectF(x + inset, y, w - 2 * inset, shoulder + 20), 10, 10);
  p.drawRoundedRect(QRectF(x + inset, y + h - shoulder - 20, w - 2 * inset, shoulder + 20), 10, 10);

  // Centre body.
  const QRectF body(x, y + shoulder, w, h - 2 * shoulder);
  QLinearGradient bodyShade(body.left(), 0, body.right(), 0);
  bodyShade.setColorAt(0, QColor(0xbd, 0xbf, 0xba));
  bodyShade.setColorAt(0.1, QColor(0xee, 0xef, 0xea));
  bodyShade.setColorAt(0.9, QColor(0xe6, 0xe7, 0xe2));
  bodyShade.setColorAt(1, QColor(0xa9, 0xab, 0xa6));
  p.setBrush(bodyShade);
  p.drawRoundedRect(body, 14, 14);

  // Terminal blocks with their markings.
  const QRectF topBlock(x + inset + 14, y + 12, w - 2 * inset - 28, 58);
  const QRectF bottomBlock(x + inset + 14, y + h - 70, w - 2 * inset - 28, 58);
  // The flags put the wire openings at the module's outer ends, above the screws in the top block
  // and below them in the bottom one.
  DrawTerminalBlock(p, topBlock, false);
  DrawTerminalBlock(p, bottomBlock, true);
  p.setFont(PixelSans(11, QFont::DemiBold));
  p.setPen(QColor(0x30, 0x33, 0x36));
  // Listed from left to right, one mark for each of the four terminals that DrawTerminalBlock
  // draws; the pitch below must match the one used there.
  const char* topMarks[] = {"24V+", "0V", "A+", "B-"};
  const char* bottomMarks[] = {"CH1+", "CH1-", "CH2+", "CH2-"};
  const double pitch = topBlock.width() / 4;
  for (int i = 0; i < 4; ++i) {
    // The marks must come after the body, because their boxes cross its edge: the top ones span y
    // + 74 to y + 90, while the body starts at y + 84.
    p.drawText(QRectF(topBlock.left() + pitch * i, topBlock.bottom() + 4, pitch, 16),
               Qt::AlignCenter, QString::fromLatin1(topMarks[i]));
    p.drawText(QRectF(bottomBlock.left() + pitch * i, bottomBlock.top() - 20, pitch, 16),
               Qt::AlignCenter, QString::fromLatin1(bottomMarks[i]));
  }

  // Front label.
  const QRectF label(body.left() + 22, body.top() + 34, body.width() - 44, body.height() - 68);
  QLinearGradient navy(label.topLeft(), label.bottomLeft());
  navy.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
  navy.setColorAt(1, QColor(0x12, 0x2f, 0x5c));
  p.setPen(QPen(QColor(0x0b, 0x1d, 0x3a), 1.5));
  p.setBrush(navy);
  p.drawRoundedRect(label, 8, 8);

  // The rows of the label sit at fixed distances from its top, but the rating plate is measured
  // from its bottom. With a label 234 pixels high the plate starts at 234 - 44 = 190, below the
  // LED centres at 168, so a change of height moves the plate alone.
  p.setPen(QColor(0xcf, 0xdc, 0xee));
  p.setFont(PixelSans(15, QFont::DemiBold));
  p.drawText(QRectF(label.left(), label.top() + 14, label.width(), 20), Qt::AlignCenter,
             QStringLiteral("VELMORA"));
  p.setPen(Qt::white);
  p.setFont(PixelSans(50, QFont::Bold));
  p.drawText(QRectF(label.left(), label.top() + 40, label.width(), 60), Qt::AlignCenter,
             QStringLiteral("KV27"));
  p.setPen(QColor(0xcf, 0xdc, 0xee));
  p.setFont(PixelSans(12));
  p.drawText(QRectF(label.left(), label.top() + 100, label.width(), 18), Qt::AlignCenter,
             QStringLiteral("2-CH ANALOG INPUT"));
  p.drawText(QRectF(label.left(), label.top() + 118, label.width(), 18), Qt::AlignCenter,
             QStringLiteral("MODBUS RTU · RS-485"));

  // Status LEDs.
  struct Led {
    const char* name;
    QColor colour;
    bool lit;
  };
  const Led leds[] = {{"PWR", QColor(0x3c, 0xe0, 0x5a), true},
                      {"RUN", QColor(0x3c, 0xe0, 0x5a), true},
                      {"COM", QColor(0xff, 0xb0, 0x20), true}};
  const double ledY = label.top() + 168;
  // Each LED is centred in its own third of the label: with a width of 206 the centres are about
  // 34, 103 and 172 pixels from the left edge, far enough apart that the glows do not meet.
  const double ledPitch = label.width() / 3;
  for (int i = 0; i < 3; ++i) {
    const QPointF c(label.left() + ledPitch * (i + 0.5), ledY);
    DrawLed(p, c, 6.5, leds[i].colour, leds[i].lit);
    p.setPen(QColor(0xcf, 0xdc, 0xee));
    p.setFont(PixelSans(11));
    p.drawText(QRectF(c.x() - 30, c.y() + 11, 60, 14), Qt::AlignCenter,
               QString::fromLatin1(leds[i].name));
  }

  // Rating plate strip near the foot of the label.
  const QRectF plate(label.left() + 14, label.bottom() - 44, label.width() - 28, 30);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0xff, 0xff, 36));
  p.drawRoundedRect(plate, 4, 4);
  p.setPen(QColor(0xe8, 0xee, 0xf6));
  p.setFont(PixelSans(10));
  p.drawText(plate, Qt::AlignCenter, QStringLiteral("24 V DC  ·  0-10 V / 4-20 mA"));

  // Highlight along the left edge of the housing.
  p.setPen(QPen(QColor(255, 255, 255, 120), 2));
  // Ends 16 pixels short of the top and bottom, which keeps the straight line clear of the body's
  // rounded corners of radius 14.
  p.drawLine(QPointF(body.left() + 3, body.top() + 16),
             QPointF(body.left() + 3, body.bottom() - 16));
}

}  // namespace

QImage DrawProductPicture() {
  // A new QImage holds undefined pixels, so the backdrop has to fill the whole image before
  // anything else is drawn.
  QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  // Studio backdrop.
  QLinearGradient backdrop(0, 0, 0, kPictureHeight);
  backdrop.setColorAt(0, QColor(0x24, 0x34, 0x4a));
  backdrop.setColorAt(0.7, QColor(0x4d, 0x63, 0x7c));
  backdrop.setColorAt(1, QColor(0x6d, 0x82, 0x98));
  p.fillRect(image.rect(), backdrop);
  // The light is centred close to the module's middle at (245, 309), so it seems to shine from
  // behind it.
  QRadialGradient spot(QPointF(250, 300), 420);
  spot.setColorAt(0, QColor(255, 255, 255, 60));
  spot.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(image.rect(), spot);

  const double moduleX = 120, moduleY = 74;
  // The 470 repeats the module's height in DrawModule. The rail's top is 74 + 235 - 35 = 274, and
  // its right end at 404 shows 34 pixels beyond the module's edge at 370.
  DrawDinRail(p, moduleY + 470 / 2.0 - 35, 404);
  DrawModule(p, moduleX, moduleY);

  // Name and features.
  const double textX = 430;
  p.setPen(Qt::white);
  p.setFont(Sans(40, QFont::Bold));
  // With a point instead of a box, drawText takes y as the baseline, so the letters stand above
  // 170.
  p.drawText(QPointF(textX, 170), QStringLiteral("KV27"));
  p.setFont(Sans(20, QFont::DemiBold));
  p.drawText(QPointF(textX, 214), QStringLiteral("温度变送模块"));
  p.setPen(QColor(0x9f, 0xc4, 0xff));
  p.setFont(Sans(11));
  p.drawText(QPointF(textX, 244), QStringLiteral("双通道模拟量采集 · 导轨安装"));

  p.setPen(QPen(QColor(0x9f, 0xc4, 0xff), 2));
  p.drawLine(QPointF(textX, 266), QPointF(textX + 300, 266));

  // The bit rates come from the module's own list, so the text follows a change there. front() and
  // back() need a list that is not empty, and they give the lowest and highest rate only if it is
  // in ascending order.
  const QString features[] = {
      QStringLiteral("两路输入：0-10V、2-10V、0/4-20mA"),
      QStringLiteral("12 位转换，工程量换算与零点修正"),
      QStringLiteral("Modbus RTU，RS-485，%1-%2 bps")
          .arg(ModuleRates().front())
          .arg(ModuleRates().back()),
      QStringLiteral("站号、波特率、校验位可现场设置"),
      QStringLiteral("24 V DC 供电，35 mm 导轨"),
  };
  p.setFont(Sans(11));
  double y = 306;
  for (const QString& line : features) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3c, 0xe0, 0x5a));
    // The dot is raised 5 pixels above the baseline to sit level with the middle of the text. The
    // five rows have their baselines at 306, 340, 374, 408 and 442.
    p.drawEllipse(QPointF(textX + 5, y - 5), 4, 4);
    p.setPen(QColor(0xe9, 0xef, 0xf6));
    p.drawText(QPointF(textX + 18, y), line);
    y += 34;
  }

  p.setPen(QColor(0xc6, 0xd3, 0xe2));
  p.setFont(Sans(10));
  p.drawText(QRectF(textX, kPictureHeight - 70, 340, 24), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Velmora 工业测控"));
  return image;
}

QImage DrawProductIcon(int size) {
  size = std::max(size, 16);
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // Needed for the clear surround, since the new image's pixels are undefined until they are
  // filled.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Everything after this line, pen widths and text included, is in grid units. At size 16 the
  // factor is 0.25, so the 38 unit label is 9.5 pixels wide; at 256 the factor is 4.
  p.scale(size / 64.0, size / 64.0);  // drawn on a 64 x 64 grid

  // Housing.
  QLinearGradient housing(8, 0, 56, 0);
  housing.setColorAt(0, QColor(0xb9, 0xbb, 0xb6));
  housing.setColorAt(0.2, QColor(0xf0, 0xf1, 0xec));
  housing.setColorAt(1, QColor(0xa4, 0xa6, 0xa1));
  p.setPen(QPen(QColor(0x55, 0x58, 0x55), 1.2));
  p.setBrush(housing);
  p.drawRoundedRect(QRectF(14, 2, 36, 60), 4, 4);
  // The wide body covers the middle of the tall one, leaving the tall one's ends showing as
  // terminal sections.
  p.drawRoundedRect(QRectF(9, 13, 46, 38), 5, 5);

  // Terminal rows.
  for (double ty : {4.0, 53.0}) {
    // No pen is set again before the label below, so that is drawn without an outline too.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x23, 0x82, 0x47));
    p.drawRoundedRect(QRectF(16, ty, 32, 7), 1.5, 1.5);
    for (int i = 0; i < 4; ++i) {
      p.setBrush(QColor(0xd8, 0xda, 0xdc));
      p.drawEllipse(QPointF(20 + i * 8, ty + 3.5), 2.4, 2.4);
    }
  }

  // Front label with the name and an LED.
  QLinearGradient navy(0, 16, 0, 48);
  navy.setColorAt(0, QColor(0x22, 0x58, 0x9c));
  navy.setColorAt(1, QColor(0x12, 0x2f, 0x5c));
  p.setBrush(navy);
  p.drawRoundedRect(QRectF(13, 17, 38, 30), 3, 3);
  p.setPen(Qt::white);
  QFont font = PixelSans(13, QFont::Black);
  p.setFont(font);
  p.drawText(QRectF(13, 18, 38, 20), Qt::AlignCenter, QStringLiteral("KV27"));
  DrawLed(p, QPointF(22, 41), 2.6, QColor(0x3c, 0xe0, 0x5a), true);
  DrawLed(p, QPointF(32, 41), 2.6, QColor(0xff, 0xb0, 0x20), true);
  DrawLed(p, QPointF(42, 41), 2.6, QColor(0x3c, 0xe0, 0x5a), false);
  return image;
}

QByteArray ProductIconFile() {
  // The file's header (reserved, type 1: icon, the count), a directory
  // entry per image, then the images; little-endian throughout.
  const auto put16 = [](QByteArray& out, int v) {
    // The low byte goes first: 32 is written as 20 00 in hexadecimal.
    out.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
  };
  const auto put32 = [](QByteArray& out, qsizetype v) {
    for (int shift = 0; shift < 32; shift += 8) out.append(char((v >> shift) & 0xff));
  };
  std::vector<QByteArray> images;
  for (int size : kProgramIconSizes) {
    QByteArray png;
    // The buffer writes straight into png and must be open before save() can use it. Both are new
    // for each size, so no bytes carry over from one image to the next.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    DrawProductIcon(size).save(&buffer, "PNG");
    images.push_back(png);
  }
  // The images are in the order of kProgramIconSizes, so one index serves for both in the
  // directory loop.
  const int count = int(images.size());
  QByteArray file;
  put16(file, 0);
  put16(file, 1);
  put16(file, count);
  // Image data starts after the 6 byte header and 16 bytes for each directory entry: with seven
  // sizes that is 6 + 112 = 118. Each entry then moves the offset on by its own image's length.
  qsizetype offset = 6 + 16 * count;
  for (int i = 0; i < count; ++i) {
    const int size = kProgramIconSizes[i];
    file.append(char(size >= 256 ? 0 : size));  // 0 stands for 256
    file.append(char(size >= 256 ? 0 : size));
    file.append(char(0));  // no palette
    file.append(char(0));
    put16(file, 1);   // colour planes
    put16(file, 32);  // bits a pixel
    put32(file, images[size_t(i)].size());
    put32(file, offset);
    offset += images[size_t(i)].size();
  }
  // The order must be that of the directory, or the offsets written there would point to the wrong
  // images.
  for (const QByteArray& png : images) file.append(png);
  return file;
}

}  // namespace kv27
