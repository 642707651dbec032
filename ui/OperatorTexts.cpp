#include "ui/OperatorTexts.h"

#include <array>
#include <utility>

#include "serial/SerialLibrary.h"
#include "serial/cComm.h"

namespace kv27 {

namespace {

// The set buttons' fields by the setting they write ("" for the restart),
// named as the window's group captions name them.
constexpr std::array<std::pair<std::string_view, const char*>, 9> kFieldLabels = {{
    {"rate", "波特率"},
    {"stop-bits", "停止位"},
    {"parity", "校验"},
    {"input-type", "输入类型"},
    {"address", "站地址设置"},
    {"offset", "满量程偏移值设置"},
    {"upper-limit", "物理量设置 上限"},
    {"lower-limit", "物理量设置 下限"},
    {"", "重启模块"},
}};

}  // namespace

QString OpenFailureText(int port, const QString& devicePath, cComm::OpenResult openResult,
                        int sioError, int32_t rate) {
  QString name = QStringLiteral("COM%1").arg(port);
  if (!devicePath.isEmpty()) name += QStringLiteral(" (%1)").arg(devicePath);
  const QString head = QStringLiteral("打开串口失败: ");
  if (openResult == cComm::OpenResult::kRateUnknown) {
    return head + QStringLiteral("%1 不支持波特率 %2").arg(name).arg(rate);
  }
  if (openResult == cComm::OpenResult::kAlreadyOpen) return head + QStringLiteral("%1 已经打开").arg(name);
  switch (sioError) {
    case kSioNoDevice:
    case kSioBadPort: return head + QStringLiteral("%1 不存在").arg(name);
    case kSioInUse: return head + QStringLiteral("%1 已被其他程序占用").arg(name);
    case kSioNoPermission: return head + QStringLiteral("没有权限打开 %1").arg(name);
    case kSioBadParam:
      return head + QStringLiteral("%1 不支持所选的波特率 %2 或数据格式").arg(name).arg(rate);
    case kSioNotSerial: return head + QStringLiteral("%1 不是串口设备").arg(name);
    case kSioDeviceGone: return head + QStringLiteral("%1 已断开").arg(name);
    default: return head + QStringLiteral("%1 系统错误 (代码 %2)").arg(name).arg(sioError);
  }
}

QString InputProblemText(const QString& label, const QString& text, InputProblem problem,
                         AcceptedRange range) {
  QString why;
  switch (problem) {
    case InputProblem::kNotANumber: why = QStringLiteral("\"%1\" 不是数字").arg(text); break;
    case InputProblem::kOutOfRange: why = QStringLiteral("%1 超出范围").arg(text); break;
    case InputProblem::kProductOutOfRange:
      why = QStringLiteral("%1 乘以 10 后超出 16 位范围").arg(text);
      break;
    case InputProblem::kNoSelection: why = QStringLiteral("请先选择"); break;
    case InputProblem::kNone: break;
  }
  return QStringLiteral("%1: %2\n可接受的范围: %3 ~ %4")
      .arg(label, why)
      .arg(qlonglong(range.min))
      .arg(qlonglong(range.max));
}

QString ExceptionReplyText(uint8_t function, uint8_t code) {
  return QStringLiteral("异常应答: 功能码 %1, 异常码 %2")
      .arg(uint(function), 2, 16, QLatin1Char('0'))
      .arg(uint(code), 2, 16, QLatin1Char('0'))
      .toUpper();
}

QString FieldLabel(const WriteRequest& row) {
  for (const auto& [setting, label] : kFieldLabels) {
    if (setting == row.setting) return QString::fromUtf8(label);
  }
  return QString::fromUtf8(row.button.data(), qsizetype(row.button.size()));
}

QString ReplyFieldText(const ReplyDisplay& shown) {
  if (shown.measuringError) return QStringLiteral("错误");
  return QString::fromStdString(shown.text);
}

QString EngineeringCaption(const Engineering& value) {
  switch (value.fault) {
    case ConverterFault::kOpenCircuit: return QStringLiteral("开路");
    case ConverterFault::kShortCircuit: return QStringLiteral("短路错误");
    case ConverterFault::kNone: break;
  }
  // The window writes the milliamp as "Ma".
  const QString unit = value.unit == Unit::kVolt ? QStringLiteral("V") : QStringLiteral("Ma");
  return QString::fromStdString(FixedThreeDecimals(value.value)) + unit;
}

}  // namespace kv27
