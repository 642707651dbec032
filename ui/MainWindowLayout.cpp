/*
 * Builds the main window's controls from one table and later puts the same controls into another
 * language. Each row of kControls gives a control's kind, name, parent, place in twips, texts,
 * font size, flags and list entries. BuildMainWindowControls goes down the table, has Make create
 * each widget and then sets what the kinds share; RetranslateMainWindowControls goes down it again
 * and finds the widgets by object name. A height or font size of 0 in a row stands for the default
 * of its kind.
 */
#include "ui/MainWindowLayout.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "device/LineSettings.h"

namespace kv27 {

namespace {

// A group box whose caption may be drawn in the highlight colour. Only the
// caption changes: the controls inside keep the window's palette.
class GroupBox : public QGroupBox {
 public:
  GroupBox(const QString& title, bool accent, QWidget* parent)
      : QGroupBox(title, parent), accent_(accent) {}

 protected:
  // Lets the style draw the whole box from an option filled in here. The option holds its own copy
  // of the palette, so the highlight colour reaches the caption without being inherited by the
  // controls inside.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    if (accent_) {
      const QColor highlight = palette().color(QPalette::Highlight);
      // Set in both places a style may take the caption's colour from.
      option.textColor = highlight;
      option.palette.setColor(QPalette::WindowText, highlight);
    }
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
  }

 private:
  bool accent_;
};

using K = ControlKind;

// The entries of a list taken from the line settings, kept for the whole run:
// the table's items point into them.
struct KeptList {
  // The items are pointers to the characters of the strings in texts, so they are filled in only
  // after texts has its final content. Adding to texts later could move the strings and leave the
  // pointers dangling, and a copied KeptList would still point into the strings of the one it was
  // copied from.
  explicit KeptList(std::vector<std::string> entries) : texts(std::move(entries)) {
    for (const std::string& t : texts) items.push_back(t.c_str());
  }
  std::vector<std::string> texts;
  std::vector<const char*> items;
};

// Calls text on each row and keeps the results in order, leaving out empty ones. Where a row is
// left out, the later ones move up: "1", "" and "2" give a list in which "2" is entry 1, though
// its row is 2.
template <typename Rows, typename Text>
std::vector<std::string> TextsOf(const Rows& rows, Text text) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    std::string t(text(row));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// The rate lists Combt and bt: the module's rates in code order. The PC
// lists: the stop bits a PC port can set, and the parities. The module's
// lists usart_stop and usart_PS: its codes in order.
const KeptList kRates(TextsOf(ModuleRates(), [](int32_t r) { return std::to_string(r); }));
// These lists must stand above kControls. Variables of one file are set up in the order they are
// written, and a row that took its entries from a vector not yet built would not get them.
const KeptList kPcStopBits(TextsOf(StopBitsRows(), [](const StopBitsRow& r) { return r.pcText; }));
const KeptList kPcParity(TextsOf(ParityRows(), [](const ParityRow& r) { return r.pcText; }));
// As the entries stand for the module's codes in order, each row needs a moduleText: an empty one
// would put the entries after it one code too low.
const KeptList kModuleStopBits(TextsOf(StopBitsRows(),
                                       [](const StopBitsRow& r) { return r.moduleText; }));
const KeptList kModuleParity(TextsOf(ParityRows(),
                                     [](const ParityRow& r) { return r.moduleText; }));
constexpr std::array<const char*, 2> kChannels = {"CH1", "CH2"};
// The entries named 保留 hold the others at their index: 0-10V is entry 2 and 4~20MA is 7.
// QT_TRANSLATE_NOOP only marks a text for the translation files; the lookup is done by Translated.
constexpr std::array<const char*, 8> kInputTypes = {QT_TRANSLATE_NOOP("MainWindowLayout", "保留"),
                                                    QT_TRANSLATE_NOOP("MainWindowLayout", "保留"),
                                                    "0-10V",
                                                    "2-10V",
                                                    QT_TRANSLATE_NOOP("MainWindowLayout", "保留"),
                                                    QT_TRANSLATE_NOOP("MainWindowLayout", "保留"),
                                                    "0~20MA",
                                                    "4~20MA"};

constexpr const char* kWin = "";
constexpr std::span<const char* const> kNoItems{};
constexpr const char* kDerivedTip =
    QT_TRANSLATE_NOOP("MainWindowLayout", "由物理量上下限值转换后的值");

// clang-format off
const ControlRow kControls[] = {
  // Window-level controls.
  {K::kLabel, "Label5", kWin, 225, 120, 6840, 615, QT_TRANSLATE_NOOP("MainWindowLayout", "KV27调试软件"), "", 27.75, kCentred | kBold | kBlue, kNoItems},
  {K::kGroup, "Frame1", kWin, 240, 840, 3930, 1095, QT_TRANSLATE_NOOP("MainWindowLayout", "通迅口"), "", 9, kNoFlags, kNoItems},
  {K::kGroup, "Frame4", kWin, 4320, 1080, 1575, 810, QT_TRANSLATE_NOOP("MainWindowLayout", "通道选择"), "", 0, kAccent, kNoItems},
  {K::kGroup, "Frame15", kWin, 6000, 1080, 975, 810, QT_TRANSLATE_NOOP("MainWindowLayout", "地址"), "", 0, kNoFlags, kNoItems},
  {K::kGroup, "Frame3", kWin, 240, 2160, 3375, 810, QT_TRANSLATE_NOOP("MainWindowLayout", "实时AD值（12Bit)"), "", 0, kAccent, kNoItems},
  {K::kGroup, "Frame11", kWin, 3840, 2160, 3135, 810, "ID", "", 0, kNoFlags, kNoItems},
  {K::kGroup, "Frame6", kWin, 240, 3120, 3375, 885, QT_TRANSLATE_NOOP("MainWindowLayout", "实时物理量值"), "", 0, kAccent, kNoItems},
  {K::kGroup, "Frame5", kWin, 3840, 3120, 3135, 855, QT_TRANSLATE_NOOP("MainWindowLayout", "站地址设置"), "", 0, kNoFlags, kNoItems},
  {K::kGroup, "Frame2", kWin, 240, 4200, 3375, 810, QT_TRANSLATE_NOOP("MainWindowLayout", "满量程偏移值设置"), "(-12.8-12.7)", 0, kAccent, kNoItems},
  {K::kGroup, "Frame16", kWin, 3840, 4200, 3135, 765, QT_TRANSLATE_NOOP("MainWindowLayout", "设备温度"), "", 0, kNoFlags, kNoItems},
  {K::kGroup, "Frame8", kWin, 240, 5160, 3375, 1335, QT_TRANSLATE_NOOP("MainWindowLayout", "物理量设置"), "", 0, kAccent, kNoItems},
  {K::kGroup, "Frame24", kWin, 3840, 5160, 3135, 855, QT_TRANSLATE_NOOP("MainWindowLayout", "停止位"), "", 0, kNoFlags, kNoItems},
  {K::kGroup, "Frame23", kWin, 3840, 6240, 3135, 885, QT_TRANSLATE_NOOP("MainWindowLayout", "校验"), "", 0, kNoFlags, kNoItems},
  {K::kGroup, "Frame12", kWin, 240, 6720, 3375, 855, QT_TRANSLATE_NOOP("MainWindowLayout", "输入类型"), "", 0, kAccent, kNoItems},
  {K::kGroup, "Frame7", kWin, 3840, 7320, 3135, 855, QT_TRANSLATE_NOOP("MainWindowLayout", "波特率"), "", 0, kNoFlags, kNoItems},
  {K::kButton, "Command38", kWin, 480, 7680, 1335, 615, QT_TRANSLATE_NOOP("MainWindowLayout", "重启模块"), "", 0, kNoFlags, kNoItems},
  {K::kMonitor, "txtMonitor", kWin, 240, 8400, 6690, 1605,
   QT_TRANSLATE_NOOP("MainWindowLayout", "本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n"), "", 9, kNoFlags, kNoItems},
  // CLR sits on the monitor box's top right corner, in front of it.
  {K::kButton, "Command23", kWin, 6120, 8280, 825, 330, "CLR", "", 0, kRaised, kNoItems},

  // Hidden groups, laid out right of the visible width.
  {K::kGroup, "Frame13", kWin, 10440, 2160, 3375, 810, QT_TRANSLATE_NOOP("MainWindowLayout", "实时AD值（16Bit)协议1"), "", 0, kAccent | kHidden, kNoItems},
  {K::kGroup, "Frame17", kWin, 10440, 3120, 3375, 810, QT_TRANSLATE_NOOP("MainWindowLayout", "实时AD值（16Bit)协议2"), "", 0, kAccent | kHidden, kNoItems},
  {K::kLabel, "MAV", kWin, 10440, 4200, 3135, 495, "0", "", 21.75, kCentred | kHidden, kNoItems},
  {K::kGroup, "Frame19", kWin, 10440, 4800, 3135, 810, QT_TRANSLATE_NOOP("MainWindowLayout", "实时AD值（16Bit)ORBEX协议"), "", 0, kAccent | kHidden, kNoItems},

  // Port settings.
  {K::kList, "ComboPort", "Frame1", 120, 240, 975, 300, "", "", 9, kNoFlags, kNoItems},
  {K::kList, "Combt", "Frame1", 1200, 240, 1215, 330, "", QT_TRANSLATE_NOOP("MainWindowLayout", "不支持43000"), 0, kNoFlags, kRates.items},
  {K::kList, "StopBit", "Frame1", 2520, 240, 1215, 330, "", QT_TRANSLATE_NOOP("MainWindowLayout", "不支持1.5位"), 0, kNoFlags, kPcStopBits.items},
  {K::kList, "Parity", "Frame1", 2520, 600, 1215, 330, "", QT_TRANSLATE_NOOP("MainWindowLayout", "不支持43000"), 0, kNoFlags, kPcParity.items},
  {K::kButton, "cmdClosePort", "Frame1", 480, 600, 555, 345, QT_TRANSLATE_NOOP("MainWindowLayout", "关闭"), "", 9, kNoFlags, kNoItems},
  {K::kButton, "cmdOpenPort", "Frame1", 1440, 585, 585, 345, QT_TRANSLATE_NOOP("MainWindowLayout", "打开"), "", 9, kNoFlags, kNoItems},
  {K::kButton, "Command1", "Frame1", 3840, 240, 1335, 735, QT_TRANSLATE_NOOP("MainWindowLayout", "自动查找"), QT_TRANSLATE_NOOP("MainWindowLayout", "请先关闭串口"), 0, kHidden, kNoItems},

  {K::kList, "CHx", "Frame4", 120, 360, 1215, 330, "", QT_TRANSLATE_NOOP("MainWindowLayout", "不支持43000"), 0, kNoFlags, kChannels},
  {K::kText, "Slaveaddr", "Frame15", 105, 315, 735, 375, "0", QT_TRANSLATE_NOOP("MainWindowLayout", "需要配置的设备的站地址"), 0, kCentred, kNoItems},

  {K::kText, "CH_data", "Frame3", 105, 315, 1695, 375, "", "", 0, kCentred, kNoItems},
  {K::kButton, "Command8", "Frame3", 2400, 315, 855, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},
  {K::kText, "random_ID", "Frame11", 105, 315, 1695, 375, "", QT_TRANSLATE_NOOP("MainWindowLayout", "硬件随机编号"), 0, kCentred, kNoItems},
  {K::kButton, "Command29", "Frame11", 2025, 315, 855, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},
  {K::kText, "Conversion_data", "Frame6", 105, 315, 1695, 375, "", kDerivedTip, 0, kCentred, kNoItems},
  {K::kButton, "Command9", "Frame6", 2400, 315, 855, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},

  {K::kButton, "Command21", "Frame5", 120, 240, 855, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "设置"), "", 0, kNoFlags, kNoItems},
  {K::kText, "fhGPRSaddr", "Frame5", 1080, 240, 855, 375, "1", "1~254", 0, kCentred, kNoItems},
  {K::kButton, "Command20", "Frame5", 2160, 240, 855, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},

  {K::kButton, "Command3", "Frame2", 120, 360, 975, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "设置"), "", 0, kNoFlags, kNoItems},
  {K::kText, "Fullset", "Frame2", 1200, 360, 855, 375, "0", QT_TRANSLATE_NOOP("MainWindowLayout", "设置范围为(-128~127)"), 0, kCentred, kNoItems},
  {K::kButton, "Command2", "Frame2", 2280, 360, 975, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},
  // Reset sits on the group's top edge.
  {K::kButton, "Command24", "Frame2", 2340, 0, 780, 330, "Reset", "", 9, kRaised, kNoItems},

  {K::kText, "device_Temp", "Frame16", 105, 315, 1695, 375, "", kDerivedTip, 0, kCentred, kNoItems},
  {K::kButton, "Command37", "Frame16", 2040, 315, 855, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},

  {K::kButton, "Command11", "Frame8", 120, 360, 1095, 375, QT_TRANSLATE_NOOP("MainWindowLayout", "上限设置"), "", 10.5, kNoFlags, kNoItems},
  {K::kText, "Conversion_H", "Frame8", 1320, 360, 855, 375, "1", "", 0, kCentred, kNoItems},
  {K::kButton, "Command10", "Frame8", 2280, 360, 975, 375, QT_TRANSLATE_NOOP("MainWindowLayout", "上限读取"), "", 10.5, kNoFlags, kNoItems},
  {K::kButton, "Command13", "Frame8", 120, 840, 1095, 375, QT_TRANSLATE_NOOP("MainWindowLayout", "下限设置"), "", 10.5, kNoFlags, kNoItems},
  {K::kText, "Conversion_L", "Frame8", 1320, 840, 855, 375, "1", "", 0, kCentred, kNoItems},
  {K::kButton, "Command12", "Frame8", 2280, 840, 975, 375, QT_TRANSLATE_NOOP("MainWindowLayout", "下限读取"), "", 10.5, kNoFlags, kNoItems},

  {K::kButton, "Command64", "Frame24", 120, 360, 735, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "设置"), "", 0, kNoFlags, kNoItems},
  {K::kList, "usart_stop", "Frame24", 960, 360, 1215, 330, "", QT_TRANSLATE_NOOP("MainWindowLayout", "PC端不支持1.5，可使用2.0停止位测试"), 0, kNoFlags, kModuleStopBits.items},
  {K::kButton, "Command65", "Frame24", 2280, 360, 735, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},

  {K::kButton, "Command60", "Frame23", 120, 360, 735, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "设置"), "", 0, kNoFlags, kNoItems},
  {K::kList, "usart_PS", "Frame23", 960, 360, 1215, 330, "", QT_TRANSLATE_NOOP("MainWindowLayout", "可设置为物理量或AD值显示"), 0, kNoFlags, kModuleParity.items},
  {K::kButton, "Command55", "Frame23", 2280, 360, 735, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},

  {K::kButton, "Command31", "Frame12", 120, 360, 735, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "设置"), "", 0, kNoFlags, kNoItems},
  {K::kList, "IN_Type", "Frame12", 960, 360, 1455, 330, "", "", 0, kNoFlags, kInputTypes},
  {K::kButton, "Command30", "Frame12", 2520, 360, 735, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},

  {K::kButton, "Command6", "Frame7", 120, 360, 735, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "设置"), "", 0, kNoFlags, kNoItems},
  {K::kList, "bt", "Frame7", 960, 360, 1215, 330, "", QT_TRANSLATE_NOOP("MainWindowLayout", "不支持43000 56000"), 0, kNoFlags, kRates.items},
  {K::kButton, "Command7", "Frame7", 2280, 360, 735, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},

  {K::kText, "CH_data16Bit", "Frame13", 105, 315, 1695, 375, "", kDerivedTip, 0, kCentred, kNoItems},
  {K::kButton, "Command32", "Frame13", 2400, 315, 855, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},
  {K::kText, "CH_data16BitX2", "Frame17", 105, 315, 1695, 375, "", kDerivedTip, 0, kCentred, kNoItems},
  {K::kButton, "Command39", "Frame17", 2400, 315, 855, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},
  {K::kText, "CH_data16BitSU", "Frame19", 105, 315, 1695, 375, "", kDerivedTip, 0, kCentred, kNoItems},
  {K::kButton, "Command40", "Frame19", 2160, 315, 855, 0, QT_TRANSLATE_NOOP("MainWindowLayout", "读取"), "", 0, kNoFlags, kNoItems},
};
// clang-format on

// Buttons captioned "读取" or "设置" and text boxes are 375 twips high, lists 330.
int DefaultHeight(ControlKind kind) {
  // Used for a row whose height is 0. Labels, groups and the monitor box have no default and get 0
  // back, so their rows must give a height. For Command8 the 0 becomes 375 twips, 25 pixels at 15
  // twips to the pixel.
  switch (kind) {
    case K::kButton:
    case K::kText: return 375;
    case K::kList: return 330;
    default: return 0;
  }
}

// Group boxes and lists use "宋体" 10.5 pt; everything else the window's 14.25 pt.
double DefaultPointSize(ControlKind kind) {
  return kind == K::kGroup || kind == K::kList ? 10.5 : kWindowFontPt;
}

// The table's texts are in the tool's own language, Chinese; shown, they
// go through the translation of the language in force.
constexpr const char* kContext = "MainWindowLayout";

// A text without a translation in the language in force comes back as it stands in the table,
// which is how Chinese is shown.
QString Translated(const char* text) {
  return *text ? QCoreApplication::translate(kContext, text) : QString();
}

// The monitor box keeps the notice it was last given, to tell whether the
// operator has logged or typed anything since.
constexpr const char* kNoticeProperty = "kv27Notice";

// The lookup comes before the line ends are changed, because the translation is found by the
// table's text with its CR LF.
QString MonitorNotice(const ControlRow& c) {
  return Translated(c.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Creates the widget and sets what is particular to its kind; the rest is left to
// BuildMainWindowControls. RetranslateMainWindowControls casts by kind, so the class made here
// must agree with the one cast to there.
QWidget* Make(const ControlRow& c, QWidget* parent) {
  // A text box's text is its initial value, not a caption: never translated.
  const QString text = c.kind == K::kText ? QString::fromUtf8(c.text) : Translated(c.text);
  switch (c.kind) {
    case K::kLabel: {
      auto* label = new QLabel(text, parent);
      if (c.flags & kCentred) label->setAlignment(Qt::AlignCenter);
      if (c.flags & kBlue) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 255));
        label->setPalette(p);
      }
      return label;
    }
    case K::kGroup: return new GroupBox(text, (c.flags & kAccent) != 0, parent);
    case K::kText: {
      auto* edit = new QLineEdit(text, parent);
      if (c.flags & kCentred) edit->setAlignment(Qt::AlignCenter);
      return edit;
    }
    case K::kList: {
      auto* list = new QComboBox(parent);
      list->setEditable(false);
      for (const char* item : c.items) list->addItem(Translated(item));
      // QComboBox selects the first entry added to an empty list, so the selection is taken away
      // after filling; the list then shows no value until one is set.
      list->setCurrentIndex(-1);
      return list;
    }
    case K::kButton: return new QPushButton(text, parent);
    case K::kMonitor: {
      auto* monitor = new QPlainTextEdit(parent);
      monitor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      monitor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      // The box holds lines; the window's CR LF line ends become its breaks.
      monitor->setPlainText(MonitorNotice(c));
      // Kept as the box gives it back, not as it was passed in, so that the later comparison sets
      // like against like.
      monitor->setProperty(kNoticeProperty, monitor->toPlainText());
      return monitor;
    }
  }
  // A kind without a case ends here. The caller uses the result unchecked, so a new kind needs a
  // case above.
  return nullptr;
}

}  // namespace

std::span<const ControlRow> MainWindowControls() { return kControls; }

QFont ControlFont(double pointSize, bool bold) {
  QFont font(QString::fromUtf8(kDefaultFace));
  // Points at 96 dots per inch, the scale at which 15 twips make a pixel.
  font.setPixelSize(int(std::lround(pointSize * 96.0 / 72.0)));
  font.setBold(bold);
  return font;
}

void InstallFontFallback() {
  static const bool installed = [] {
    const QString fallback = QString::fromUtf8(kFallbackFace);
    QFont::insertSubstitution(QString::fromUtf8(kDefaultFace), fallback);
    QFont::insertSubstitution(QStringLiteral("SimSun"), fallback);
    return true;
  }();
  (void)installed;
}

// The order of the table matters: a group's row must come before the rows of the controls in it.
// To be called once for a window, as a second call would add a second set of widgets.
void BuildMainWindowControls(QWidget& window) {
  InstallFontFallback();
  window.setFont(ControlFont(kWindowFontPt));
  std::vector<QWidget*> raised;
  for (const ControlRow& c : kControls) {
    QWidget* parent = &window;
    if (*c.parent) {
      // Searches the widgets built so far, so ComboPort finds Frame1 only because that row has
      // been handled. A misspelt or later parent gives null, which the assertion catches in a
      // debug build.
      parent = window.findChild<QWidget*>(QString::fromUtf8(c.parent));
      Q_ASSERT_X(parent, "BuildMainWindowControls", c.parent);
    }
    QWidget* w = Make(c, parent);
    // The key by which RetranslateMainWindowControls, the rows that name it as parent and
    // FieldReadings find the control; it must be unique in the table.
    w->setObjectName(QString::fromUtf8(c.name));
    const int height = c.height ? c.height : DefaultHeight(c.kind);
    // Left and top count from the parent's corner. ComboPort, at 120 and 240 in Frame1 with size
    // 975 by 300, lies 8 and 16 pixels inside the group and is 65 by 20 pixels.
    w->setGeometry(TwipsToPixels(c.left), TwipsToPixels(c.top), TwipsToPixels(c.width),
                   TwipsToPixels(height));
    // Each control carries its own font, as a group's font is not its
    // controls' font.
    w->setFont(ControlFont(c.fontPt ? c.fontPt : DefaultPointSize(c.kind), (c.flags & kBold) != 0));
    if (*c.toolTip) w->setToolTip(Translated(c.toolTip));
    // An explicit hide, so showing the window later does not bring the control up, nor those in a
    // hidden group.
    if (c.flags & kHidden) w->setVisible(false);
    if (c.flags & kRaised) raised.push_back(w);
  }
  // Raised only after the loop, since a widget created later lies above its earlier siblings and
  // would cover it again.
  for (QWidget* w : raised) w->raise();
}

// Sets the texts and tooltips anew on the existing widgets, so values, selections and logged lines
// are kept. To be called after UseLanguage, as Translated asks the translators in force.
void RetranslateMainWindowControls(QWidget& window) {
  for (const ControlRow& c : kControls) {
    QWidget* w = window.findChild<QWidget*>(QString::fromUtf8(c.name));
    if (!w) continue;
    // Overwrites the tooltip FieldReadings gives an old reading. FieldReadings::Retranslate must
    // therefore run after this one to put its text back.
    if (*c.toolTip) w->setToolTip(Translated(c.toolTip));
    switch (c.kind) {
      case K::kLabel: static_cast<QLabel*>(w)->setText(Translated(c.text)); break;
      case K::kGroup: static_cast<QGroupBox*>(w)->setTitle(Translated(c.text)); break;
      case K::kButton: static_cast<QPushButton*>(w)->setText(Translated(c.text)); break;
      case K::kList: {
        auto* list = static_cast<QComboBox*>(w);
        // Stops at the shorter of the table's entries and the list's. ComboPort has no entries in
        // the table, so whatever its list holds is left alone. Changing an entry's text in place
        // keeps the selection, which clearing and refilling would lose.
        for (int i = 0; i < int(c.items.size()) && i < list->count(); ++i) {
          list->setItemText(i, Translated(c.items[size_t(i)]));
        }
        break;
      }
      case K::kMonitor: {
        // Only a notice nobody has added to yet: what was logged stays as it
        // was logged.
        auto* monitor = static_cast<QPlainTextEdit*>(w);
        if (monitor->toPlainText() == monitor->property(kNoticeProperty).toString()) {
          monitor->setPlainText(MonitorNotice(c));
          // Remembered anew in the new language. Otherwise the next change would find the box
          // differing from the old notice, take it for logged text and leave it untranslated.
          monitor->setProperty(kNoticeProperty, monitor->toPlainText());
        }
        break;
      }
      // Its text is a value, which no language changes.
      case K::kText: break;
    }
  }
}

}  // namespace kv27
