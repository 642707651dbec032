/*
 * Turns results, error numbers and decoded replies into the sentences and captions the operator
 * reads. The functions keep no state: each picks a text by its case, translates it at the time of
 * the call and fills in the names and numbers. Sentences are translated in the context
 * "OperatorTexts", field names and value captions in "DeviceTexts", so a text moved from one to
 * the other needs its translation moved too.
 */
#include "ui/OperatorTexts.h"

#include <QCoreApplication>
#include <array>
#include <utility>

#include "comm/cComm.h"
#include "serial/ComPortMap.h"
#include "serial/PortFailure.h"

namespace kv27 {

namespace {

// Exists for its tr(), which gives the free functions below a translation context without a
// QObject.
struct OperatorTexts {
  Q_DECLARE_TR_FUNCTIONS(OperatorTexts)
};

// The texts of the module's settings and values as the operator sees them,
// in the translation context "DeviceTexts": the set buttons' fields by the
// setting they write ("" for the restart), named as the window's group
// captions name them.
constexpr std::array<std::pair<std::string_view, const char*>, 9> kFieldLabels = {{
    {"rate", QT_TRANSLATE_NOOP("DeviceTexts", "波特率")},
    {"stop-bits", QT_TRANSLATE_NOOP("DeviceTexts", "停止位")},
    {"parity", QT_TRANSLATE_NOOP("DeviceTexts", "校验")},
    {"input-type", QT_TRANSLATE_NOOP("DeviceTexts", "输入类型")},
    {"address", QT_TRANSLATE_NOOP("DeviceTexts", "站地址设置")},
    {"offset", QT_TRANSLATE_NOOP("DeviceTexts", "满量程偏移值设置")},
    {"upper-limit", QT_TRANSLATE_NOOP("DeviceTexts", "物理量设置 上限")},
    {"lower-limit", QT_TRANSLATE_NOOP("DeviceTexts", "物理量设置 下限")},
    {"", QT_TRANSLATE_NOOP("DeviceTexts", "重启模块")},
}};

// The table holds source texts that QT_TRANSLATE_NOOP merely marks for extraction; the lookup
// happens here, so a change of language shows at the next call.
QString DeviceText(const char* text) { return QCoreApplication::translate("DeviceTexts", text); }

}  // namespace

// The result of the open is judged first: an unknown rate or a port already open is told from
// openResult alone, and sioError is not consulted. For other results PortFailureOf sorts sioError
// into a cause, and that cause picks the sentence.
QString OpenFailureText(int port, const QString& devicePath, cComm::OpenResult openResult,
                        int sioError, int32_t rate, const QString& systemReason) {
  const QString name = QString::fromStdString(PortName(port, devicePath.toStdString()));
  if (openResult == cComm::OpenResult::kRateUnknown) {
    return OperatorTexts::tr("打开串口失败: %1 不支持波特率 %2").arg(name).arg(rate);
  }
  if (openResult == cComm::OpenResult::kAlreadyOpen) {
    return OperatorTexts::tr("打开串口失败: %1 已经打开").arg(name);
  }
  QString text;
  switch (PortFailureOf(sioError)) {
    case PortFailure::kAbsent: text = OperatorTexts::tr("打开串口失败: %1 不存在").arg(name); break;
    case PortFailure::kInUse:
      text = OperatorTexts::tr("打开串口失败: %1 已被其他程序占用").arg(name);
      break;
    case PortFailure::kNoPermission:
      text = OperatorTexts::tr("打开串口失败: 没有权限打开 %1").arg(name);
      break;
    case PortFailure::kFormatRefused:
      text = OperatorTexts::tr("打开串口失败: %1 不支持所选的波特率 %2 或数据格式")
                 .arg(name)
                 .arg(rate);
      break;
    case PortFailure::kNotSerial:
      text = OperatorTexts::tr("打开串口失败: %1 不是串口设备").arg(name);
      break;
    case PortFailure::kDisconnected:
      text = OperatorTexts::tr("打开串口失败: %1 已断开").arg(name);
      break;
    case PortFailure::kRefused:
      text = OperatorTexts::tr("打开串口失败: %1 拒绝连接 (该地址没有服务在监听)").arg(name);
      break;
    case PortFailure::kTimedOut:
      text = OperatorTexts::tr("打开串口失败: %1 连接超时").arg(name);
      break;
    case PortFailure::kUnreachable:
      text = OperatorTexts::tr("打开串口失败: %1 主机未知或无法到达").arg(name);
      break;
    case PortFailure::kSystemError:
      // The catch-all cause is the one that shows the raw library number, since the sentence
      // itself says nothing more exact.
      text = OperatorTexts::tr("打开串口失败: %1 系统错误 (代码 %2)").arg(name).arg(sioError);
      break;
  }
  // The system's own words, as it gives them, after the window's.
  if (!systemReason.isEmpty()) text += QStringLiteral(": ") + systemReason;
  return text;
}

// Builds the reason first, then sets it between the label and the accepted range. With label
// 站地址设置, text abc and a range of 1 to 247, the first line reads 站地址设置: "abc" 不是数字 and the second
// gives 1 ~ 247. For kNone the reason stays empty, so callers should come here with a real
// problem.
QString InputProblemText(const QString& label, const QString& text, InputProblem problem,
                         AcceptedRange range) {
  QString why;
  switch (problem) {
    case InputProblem::kNotANumber: why = OperatorTexts::tr("\"%1\" 不是数字").arg(text); break;
    case InputProblem::kOutOfRange: why = OperatorTexts::tr("%1 超出范围").arg(text); break;
    case InputProblem::kProductOutOfRange:
      // The number is shown as typed, before the multiplication: 7000 is named as 7000, though it
      // is 70000 that does not fit 16 bits.
      why = OperatorTexts::tr("%1 乘以 10 后超出 16 位范围").arg(text);
      break;
    case InputProblem::kNoSelection: why = OperatorTexts::tr("请先选择"); break;
    case InputProblem::kNone: break;
  }
  return OperatorTexts::tr("%1: %2\n可接受的范围: %3 ~ %4")
      .arg(label, why)
      .arg(qlonglong(range.min))
      .arg(qlonglong(range.max));
}

QString ExceptionReplyText(uint8_t function, uint8_t code) {
  // The codes in upper-case hex; the words as the language has them.
  const auto hex = [](uint8_t v) {
    // Two digits at least, filled with zeros: 2 gives "02" and 0x8f gives "8F".
    return QStringLiteral("%1").arg(uint(v), 2, 16, QLatin1Char('0')).toUpper();
  };
  // The function code is shown as passed in. Modbus sets its top bit in an exception reply, so a
  // refused function 03 reads 83.
  return OperatorTexts::tr("异常应答: 功能码 %1, 异常码 %2").arg(hex(function), hex(code));
}

// Looks the row up by the setting it writes, not by its button; a setting that the table lacks
// falls back to the button's own name, untranslated.
QString FieldLabel(const WriteRequest& row) {
  for (const auto& [setting, label] : kFieldLabels) {
    if (setting == row.setting) return DeviceText(label);
  }
  // The size is passed along because the name's data need not end in a null character.
  return QString::fromUtf8(row.button.data(), qsizetype(row.button.size()));
}

QString ReplyFieldText(const ReplyDisplay& shown) {
  if (shown.measuringError) return QCoreApplication::translate("DeviceTexts", "错误");
  return QString::fromStdString(shown.text);
}

QString EngineeringCaption(const Engineering& value) {
  // A converter fault replaces the number altogether; value.value is read only when there is none.
  switch (value.fault) {
    case ConverterFault::kOpenCircuit: return QCoreApplication::translate("DeviceTexts", "开路");
    case ConverterFault::kShortCircuit:
      return QCoreApplication::translate("DeviceTexts", "短路错误");
    case ConverterFault::kNone: break;
  }
  // The window writes the milliamp as "Ma".
  const QString unit = value.unit == Unit::kVolt ? QStringLiteral("V") : QStringLiteral("Ma");
  return QString::fromStdString(FixedThreeDecimals(value.value)) + unit;
}

}  // namespace kv27
