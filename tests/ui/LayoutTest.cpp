// The window as it opens: controls, places, texts, lists, fonts, visibility.
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>

#include "tests/support/WindowFixture.h"
#include "ui/MainWindowLayout.h"
#include "ui/Product.h"

using namespace kv27;

namespace {

struct Place {
  const char* name;
  const char* parent;
  // Relative to the parent control and not to the window.
  QRect pixels;  // from the twips, 15 twips a pixel
};

}  // namespace

class LayoutTest : public WindowTest {
 protected:
  // The ports are added before the window starts, so that its port list can show them. The numbers
  // 1 and 12 leave a gap, which keeps list index and COM number apart.
  void SetUp() override {
    WindowTest::SetUp();
    AddPorts({1, 12});
    Start();
  }
};

TEST_F(LayoutTest, FixedSizeCentredWindowWithCaption) {
  // The laid-out client area, with the menu bar on top of it.
  EXPECT_EQ(window->ClientArea()->size(), QSize(477, 680));
  // The menu bar adds to the window's height and takes nothing from the 680 pixels of the client
  // area.
  EXPECT_EQ(window->size(), QSize(477, 680 + window->MenuBar()->height()));
  // Equal minimum and maximum sizes are what stop the operator from resizing the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_EQ(window->windowTitle(),
            QStringLiteral("KV27 调试软件 HTTPS://WWW.VELMORA.EXAMPLE/ V1.1"));
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
  const QPoint centre = window->frameGeometry().center();
  // The distance is the sum of the horizontal and vertical offsets, so one pixel off in both
  // directions passes and two plus one does not. Some slack is needed because the centre of an
  // integer rectangle is rounded.
  EXPECT_LE((centre - screenCentre).manhattanLength(), 2)
      << centre.x() << "," << centre.y() << " " << screenCentre.x() << "," << screenCentre.y()
      << " " << window->frameGeometry().width() << "x" << window->frameGeometry().height();
}

TEST_F(LayoutTest, ControlsInTheirPlaces) {
  // Frame13, Frame17, MAV and Frame19 start at x = 696, beyond the client area's width of 477, so
  // they lie outside the window even apart from being hidden.
  const Place places[] = {
      {"Label5", "ClientArea", {15, 8, 456, 41}},
      {"Frame1", "ClientArea", {16, 56, 262, 73}},
      {"Frame4", "ClientArea", {288, 72, 105, 54}},
      {"Frame15", "ClientArea", {400, 72, 65, 54}},
      {"Frame6", "ClientArea", {16, 208, 225, 59}},
      {"Frame7", "ClientArea", {256, 488, 209, 57}},
      {"Command38", "ClientArea", {32, 512, 89, 41}},
      {"Command23", "ClientArea", {408, 552, 55, 22}},
      {"txtMonitor", "ClientArea", {16, 560, 446, 107}},
      {"Frame13", "ClientArea", {696, 144, 225, 54}},
      {"Frame17", "ClientArea", {696, 208, 225, 54}},
      {"MAV", "ClientArea", {696, 280, 209, 33}},
      {"Frame19", "ClientArea", {696, 320, 209, 54}},
      {"ComboPort", "Frame1", {8, 16, 65, 20}},
      {"Combt", "Frame1", {80, 16, 81, 22}},
      {"Parity", "Frame1", {168, 40, 81, 22}},
      {"cmdOpenPort", "Frame1", {96, 39, 39, 23}},
      {"Command1", "Frame1", {256, 16, 89, 49}},
      {"Slaveaddr", "Frame15", {7, 21, 49, 25}},
      {"Command9", "Frame6", {160, 21, 57, 25}},
      {"Command24", "Frame2", {156, 0, 52, 22}},
      {"Command11", "Frame8", {8, 24, 73, 25}},
      {"Conversion_L", "Frame8", {88, 56, 57, 25}},
      {"IN_Type", "Frame12", {64, 24, 97, 22}},
      {"Command40", "Frame19", {144, 21, 57, 25}},
  };
  for (const auto& p : places) {
    QWidget* w = Named(p.name);
    // An ASSERT, because the pointer is used right below and a missing control would otherwise
    // crash the test instead of naming itself.
    ASSERT_NE(w, nullptr) << p.name;
    // Geometry counts from the parent, so the numbers mean something only under the right one:
    // Slaveaddr at (7, 21) in Frame15 at (400, 72) lies at (407, 93) in the client area.
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromUtf8(p.parent)) << p.name;
    EXPECT_EQ(w->geometry(), p.pixels) << p.name;
  }
}

TEST_F(LayoutTest, MenuBarAboveAnUnchangedClientArea) {
  QWidget* client = window->ClientArea();
  QMenuBar* menu = window->MenuBar();
  ASSERT_TRUE(menu->isVisible());
  EXPECT_GT(menu->height(), 10);
  EXPECT_EQ(menu->geometry(), QRect(0, 0, 477, menu->height()));
  // The client area starts exactly where the menu bar ends, with no gap or overlap.
  EXPECT_EQ(client->geometry(), QRect(0, menu->height(), 477, 680));
  // Every control of the table where the table puts it, inside the client
  // area or its group, and so shifted in the window by the menu bar alone.
  for (const kv27::ControlRow& c : kv27::MainWindowControls()) {
    QWidget* w = Named(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    // An empty parent name in the table stands for the client area itself.
    EXPECT_EQ(w->parentWidget()->objectName(),
              *c.parent ? QString::fromUtf8(c.parent) : QStringLiteral("ClientArea"))
        << c.name;
    // A height of 0 in the table leaves the height to the control. It is then compared with
    // itself, so only the left, top and width are really checked for such a row.
    const QRect expected(kv27::TwipsToPixels(c.left), kv27::TwipsToPixels(c.top),
                         kv27::TwipsToPixels(c.width),
                         c.height ? kv27::TwipsToPixels(c.height) : w->height());
    EXPECT_EQ(w->geometry(), expected) << c.name;
    // Both positions are taken through all parents, so a control nested in a group must also be
    // moved by the menu bar's height and not at all sideways.
    EXPECT_EQ(w->mapTo(window.get(), QPoint(0, 0)),
              w->mapTo(client, QPoint(0, 0)) + QPoint(0, menu->height()))
        << c.name;
  }
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
}

TEST_F(LayoutTest, HiddenControlsAndTheRestVisible) {
  for (const char* name : {"Command1", "Frame13", "Frame17", "Frame19", "MAV"}) {
    // isVisible() is true only if the parents are shown as well, so these checks depend on the
    // window already being on screen.
    EXPECT_FALSE(Named(name)->isVisible()) << name;
  }
  for (const char* name : {"Frame1", "ComboPort", "Command9", "Command38", "txtMonitor",
                           "Command24", "bt", "Label5"}) {
    EXPECT_TRUE(Named(name)->isVisible()) << name;
  }
}

TEST_F(LayoutTest, InitialTextsAndSelections) {
  const std::pair<const char*, const char*> texts[] = {
      {"Slaveaddr", "0"},    {"fhGPRSaddr", "1"}, {"Fullset", "0"},        {"Conversion_H", "1"},
      {"Conversion_L", "1"}, {"CH_data", ""},     {"Conversion_data", ""}, {"device_Temp", ""}};
  for (const auto& [name, text] : texts) EXPECT_EQ(Text(name), QString::fromUtf8(text)) << name;
  EXPECT_EQ(Caption("MAV"), "0");
  EXPECT_EQ(Caption("Label5"), QStringLiteral("KV27调试软件"));
  // The notice ends in a line break, so whatever is logged next begins on a line of its own.
  EXPECT_EQ(window->MonitorText(),
            QStringLiteral("本软件不支持43000波特率\n自动查找功能只能接一个设备\n"));
  EXPECT_EQ(window->Controls().Command38->text(), QStringLiteral("重启模块"));
  EXPECT_EQ(window->Controls().Command1->text(), QStringLiteral("自动查找"));
  EXPECT_EQ(window->Controls().Command24->text(), QStringLiteral("Reset"));

  // An index of -1 means nothing is selected. ComboPort starts that way although two ports are
  // listed, so a port has to be picked deliberately.
  const std::pair<const char*, int> selections[] = {
      {"StopBit", 0}, {"Parity", 0},      {"CHx", 0},       {"Combt", 0},   {"ComboPort", -1},
      {"bt", -1},     {"usart_stop", -1}, {"usart_PS", -1}, {"IN_Type", -1}};
  for (const auto& [name, index] : selections) {
    EXPECT_EQ(List(name)->currentIndex(), index) << name;
  }
  EXPECT_EQ(List("Combt")->currentText(), "300");
  EXPECT_EQ(window->PendingCmd(), 0);
  EXPECT_TRUE(window->AllowMonitor());
  // The timer has its interval from the start but does not run before something enables it.
  EXPECT_FALSE(window->Timer1().Enabled());
  EXPECT_EQ(window->Timer1().Interval(), 300);
}

TEST_F(LayoutTest, ListsAndTooltips) {
  auto items = [&](const char* name) {
    QStringList out;
    for (int i = 0; i < List(name)->count(); ++i) out << List(name)->itemText(i);
    return out;
  };
  // Both rate lists contain the same twelve entries, including 43000 and 56000, which the tooltips
  // call unsupported. The order matters because selections are made by index: index 5 is "9600".
  const QStringList rates = {"300",   "600",   "1200",  "2400",  "4800",  "9600",
                             "19200", "38400", "43000", "56000", "57600", "115200"};
  EXPECT_EQ(items("Combt"), rates);
  EXPECT_EQ(items("bt"), rates);
  EXPECT_EQ(items("StopBit"), QStringList({"1", "2"}));
  EXPECT_EQ(items("Parity"), QStringList({"None", "Odd", "Even"}));
  EXPECT_EQ(items("CHx"), QStringList({"CH1", "CH2"}));
  EXPECT_EQ(items("usart_stop"), QStringList({"1.0", "1.5", "2.0"}));
  EXPECT_EQ(items("usart_PS"), QStringList({"NONE", "ODD", "EVEN"}));
  EXPECT_EQ(items("IN_Type"),
            QStringList({"保留", "保留", "0-10V", "2-10V", "保留", "保留", "0~20MA", "4~20MA"}));
  EXPECT_EQ(items("ComboPort"), QStringList({"COM1", "COM12"}));
  for (int i = 0; i < List("Combt")->count(); ++i) EXPECT_FALSE(List("Combt")->isEditable());

  // Each port shows its device as a tooltip.
  EXPECT_EQ(List("ComboPort")->itemData(0, Qt::ToolTipRole).toString(), "/dev/ttyUSB0");
  // The device number is one less than the COM number here, so COM12 belongs to /dev/ttyUSB11.
  EXPECT_EQ(List("ComboPort")->itemData(1, Qt::ToolTipRole).toString(), "/dev/ttyUSB11");
  // Choosing an entry copies its device to the closed list, so the tooltip is there without
  // opening it.
  List("ComboPort")->setCurrentIndex(1);
  EXPECT_EQ(List("ComboPort")->toolTip(), "/dev/ttyUSB11");

  const std::pair<const char*, const char*> tips[] = {
      {"Combt", "不支持43000"},
      {"StopBit", "不支持1.5位"},
      {"Command1", "请先关闭串口"},
      {"Slaveaddr", "需要配置的设备的站地址"},
      {"Frame2", "(-12.8-12.7)"},
      {"fhGPRSaddr", "1~254"},
      {"Fullset", "设置范围为(-128~127)"},
      {"random_ID", "硬件随机编号"},
      {"usart_stop", "PC端不支持1.5，可使用2.0停止位测试"},
      {"usart_PS", "可设置为物理量或AD值显示"},
      {"bt", "不支持43000 56000"},
      {"CH_data16BitSU", "由物理量上下限值转换后的值"},
  };
  for (const auto& [name, tip] : tips) {
    EXPECT_EQ(Named(name)->toolTip(), QString::fromUtf8(tip)) << name;
  }
}

TEST_F(LayoutTest, FontsFallBackToAnInstalledChineseFace) {
  const std::pair<const char*, int> sizes[] = {
      {"Command9", 19},   {"Slaveaddr", 19}, {"Frame6", 14},      {"bt", 14},
      {"Frame1", 12},     {"ComboPort", 12}, {"cmdOpenPort", 12}, {"Command11", 14},
      {"txtMonitor", 12}, {"Label5", 37},    {"MAV", 29}};
  for (const auto& [name, px] : sizes) {
    // QFont reports the family that was asked for, whether or not it is installed, so this loop
    // checks the request and not the face that is drawn.
    const QFont f = Named(name)->font();
    EXPECT_EQ(f.family(), QStringLiteral("宋体")) << name;
    EXPECT_EQ(f.pixelSize(), px) << name;
  }
  EXPECT_TRUE(window->Controls().Label5->font().bold());
  // What is drawn: an installed face that has the Chinese glyphs.
  const QFontInfo drawn(window->Controls().Command9->font());
  // QFontMetrics works on the face actually chosen, so this also holds where "宋体" is missing and
  // another font takes its place.
  EXPECT_TRUE(QFontMetrics(window->Controls().Command9->font()).inFont(QChar(0x8BFB)))  // 读
      << drawn.family().toStdString();
}

namespace {
// Pixels of `image` within `rows` whose colour is close to `colour`.
int CountColour(const QImage& image, const QColor& colour, int rows) {
  // The differences of the three channels are added up and must stay below 60, which lets smoothed
  // edges of the letters count. Against pure blue (0, 0, 255), the colour (19, 20, 235) differs by
  // 59 and counts, while (20, 20, 235) reaches 60 and does not.
  int n = 0;
  // Limiting the rows to the image's height keeps pixelColor() within the image for a control
  // lower than `rows`.
  for (int y = 0; y < std::min(rows, image.height()); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) <
          60) {
        ++n;
      }
    }
  }
  return n;
}
}  // namespace

TEST_F(LayoutTest, AccentCaptionsInTheHighlightColour) {
  // Read from the window's palette, so the test holds under any theme whose highlight stands out
  // from the ordinary colours.
  const QColor highlight = window->palette().color(QPalette::Highlight);
  for (const char* accent : {"Frame4", "Frame3", "Frame6", "Frame2", "Frame8", "Frame12"}) {
    // grab() draws the control together with its children; looking at just the top 16 rows keeps
    // the count to the strip with the caption.
    const QImage image = Named(accent)->grab().toImage();
    EXPECT_GT(CountColour(image, highlight, 16), 10) << accent;
  }
  for (const char* plain : {"Frame15", "Frame11", "Frame5", "Frame7"}) {
    const QImage image = Named(plain)->grab().toImage();
    // Not a single pixel may come close to the highlight, whereas an accent caption needs more
    // than 10.
    EXPECT_EQ(CountColour(image, highlight, 16), 0) << plain;
  }
  // The text inside an accent group keeps the ordinary colour.
  EXPECT_EQ(Edit("Conversion_data")->palette().color(QPalette::Text),
            window->palette().color(QPalette::Text));
}

TEST_F(LayoutTest, LabelInBlueAndCentredTexts) {
  EXPECT_EQ(window->Controls().Label5->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  // Only the horizontal bit is tested, so the vertical alignment is free to differ.
  EXPECT_TRUE(window->Controls().MAV->alignment() & Qt::AlignHCenter);
  for (const char* name : {"Slaveaddr", "CH_data", "fhGPRSaddr", "Fullset", "Conversion_H"}) {
    EXPECT_TRUE(Edit(name)->alignment() & Qt::AlignHCenter) << name;
    EXPECT_FALSE(Edit(name)->isReadOnly()) << name;
  }
  // The monitor box accepts typing too, so its content is not purely what the program has logged.
  EXPECT_FALSE(window->Controls().txtMonitor->isReadOnly());
}
