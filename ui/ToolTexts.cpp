/*
 * Turns outcomes, refusals and setting values into sentences for the operator. The longer texts
 * are built from the shorter ones: OutcomeText names an outcome, ProblemText adds the details to
 * act on, and WriteCheckText and CommissionProblemShown wrap that in the step that failed, with
 * SettingLabel and SettingValueText naming the setting and its value. The functions keep no state;
 * those for problems and refusals choose by the kind in the value they get, and the other fields
 * read for that kind must be filled in.
 */
#include "ui/ToolTexts.h"

#include <QCoreApplication>
#include <QStringList>
#include <cmath>

#include "ui/OperatorTexts.h"

namespace kv27 {

namespace {

// Gives these free functions a tr() with the context "ToolTexts". Translations are looked up under
// that name, so renaming it would lose those made for it.
struct ToolTexts {
  Q_DECLARE_TR_FUNCTIONS(ToolTexts)
};

// Pads to two digits, so 2 gives "02"; arg() writes hex letters small, hence toUpper: 0x8b gives
// "8B".
QString Hex2(unsigned v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

QString ExceptionMeaningText(uint8_t code) {
  switch (code) {
    case 0x01: return ToolTexts::tr("非法功能码");
    case 0x02: return ToolTexts::tr("非法数据地址");
    case 0x03: return ToolTexts::tr("非法数据值");
    case 0x04: return ToolTexts::tr("从站设备故障");
    // ProblemText prints the code beside this text, so unlisted codes can still be told apart:
    // code 6 gives "异常应答 06 (未知异常)".
    default: return ToolTexts::tr("未知异常");
  }
}

}  // namespace

QString OutcomeText(MasterOutcome outcome) {
  switch (outcome) {
    case MasterOutcome::kOk: return QString();
    case MasterOutcome::kException: return ToolTexts::tr("异常应答");
    case MasterOutcome::kTimeout: return ToolTexts::tr("超时");
    case MasterOutcome::kCrcError: return ToolTexts::tr("CRC 校验错误");
    case MasterOutcome::kMismatch: return ToolTexts::tr("应答不符");
    case MasterOutcome::kIncomplete: return ToolTexts::tr("应答不完整");
    case MasterOutcome::kLineError: return ToolTexts::tr("线路错误");
    case MasterOutcome::kCancelled: return ToolTexts::tr("已取消");
  }
  return QString();
}

QString ProblemText(const MasterResult& result) {
  switch (result.outcome) {
    case MasterOutcome::kOk:
      // A kOk result can still be a problem, when its reading was refused for an unknown code.
      // IsUnknownCode may be true only when registers has an element, as registers[0] is read
      // unchecked.
      return IsUnknownCode(result) ? ToolTexts::tr("未知代码 %1").arg(result.registers[0])
                                   : QString();
    case MasterOutcome::kException:
      return ToolTexts::tr("异常应答 %1 (%2)")
          .arg(Hex2(result.exceptionCode), ExceptionMeaningText(result.exceptionCode));
    case MasterOutcome::kTimeout: {
      // A negative timeout in the request gives no figure to quote, so the plain outcome is shown;
      // 0 and up are quoted in milliseconds.
      const int waited = result.request.timeoutMs >= 0 ? result.request.timeoutMs : -1;
      return waited >= 0 ? ToolTexts::tr("超时: %1 ms 内无应答").arg(waited)
                         : OutcomeText(result.outcome);
    }
    case MasterOutcome::kMismatch:
      // Tested before the address, so a doubtful reply is called that even when another station's
      // address is in it.
      if (result.doubtful) return ToolTexts::tr("可疑应答: 可能是迟到的旧应答, 已舍弃");
      // The first byte of a reply is taken as the station that sent it. If 5 was asked and 7
      // answered, both are named; with the same station, or an empty reply, just the mismatch is
      // reported.
      if (result.reply.size() >= 1 && result.reply[0] != result.request.address) {
        return ToolTexts::tr("应答不符: 站 %1 应答, 询问的是站 %2")
            .arg(result.reply[0])
            .arg(result.request.address);
      }
      return OutcomeText(result.outcome);
    default: return OutcomeText(result.outcome);
  }
}

// After success, the tests follow the steps of a write: cancelled, not accepted, not read back,
// read back different. Their order matters, as readLogical is dereferenced last, once the line
// before has ruled out that it is empty.
QString WriteCheckText(const WriteCheck& c) {
  if (c.ok) return ToolTexts::tr("已写入，回读一致");
  if (c.write.outcome == MasterOutcome::kCancelled) return ToolTexts::tr("已取消，未写入");
  if (!c.write.ok()) return ToolTexts::tr("模块未接受写入: %1").arg(ProblemText(c.write));
  if (!c.readLogical) return ToolTexts::tr("已写入，但回读失败: %1").arg(ProblemText(c.readBack));
  return ToolTexts::tr("回读值为 %1，写入的是 %2")
      .arg(SettingValueText(*c.ref.row, *c.readLogical), SettingValueText(*c.ref.row, c.logical));
}

QString CommissionProblemShown(const CommissionProblem& p) {
  using K = CommissionProblem::Kind;
  const auto setting = [](const CommissionProblem::Setting& s) {
    // An unknown code comes first, then a failed read. Past both, s.read holds a value and can be
    // shown beside the expected one.
    if (s.unknownCode) {
      return ToolTexts::tr("%1: 未知代码 %2").arg(SettingLabel(s.ref)).arg(*s.unknownCode);
    }
    if (!s.read) return ToolTexts::tr("%1: %2").arg(SettingLabel(s.ref), ProblemText(s.result));
    return ToolTexts::tr("%1 读出 %2, 应为 %3")
        .arg(SettingLabel(s.ref), SettingValueText(*s.ref.row, *s.read),
             SettingValueText(*s.ref.row, s.expected));
  };
  const QString line = QString::fromStdString(LineText(p.line));
  switch (p.kind) {
    case K::kNone: return QString();
    case K::kWriteRefused:
      // Passing the three texts in one arg() call fills the markers together, so a percent sign
      // with a digit inside a text is not taken for a marker.
      return ToolTexts::tr("写入 %1 = %2: 模块拒绝, %3")
          .arg(SettingLabel(p.ref), SettingValueText(*p.ref.row, p.value), ProblemText(p.result));
    case K::kWriteUnknown:
      // Unlike a refusal, this leaves open whether the module now holds the new value, and the
      // text says so.
      return ToolTexts::tr("写入 %1 = %2: %3 (模块是否已接受未知)")
          .arg(SettingLabel(p.ref), SettingValueText(*p.ref.row, p.value), ProblemText(p.result));
    case K::kRestartFailed: return ToolTexts::tr("重启: %1").arg(ProblemText(p.result));
    case K::kLineNotSet: return ToolTexts::tr("串口无法设为 %1 以验证模块").arg(line);
    case K::kOtherModule:
      return ToolTexts::tr("重启后站地址 %1 应答的硬件 ID 为 %2").arg(p.address).arg(p.hardwareId);
    case K::kNoAnswer:
      return ToolTexts::tr("重启后 %1 ms 内站地址 %2 (%3) 无应答")
          .arg(p.ms)
          .arg(p.address)
          .arg(line);
    case K::kVerification: {
      QStringList parts;
      for (const CommissionProblem::Setting& s : p.settings) parts << setting(s);
      return ToolTexts::tr("验证: %1").arg(parts.join(QStringLiteral("; ")));
    }
    case K::kStopped: return ToolTexts::tr("验证前已停止");
    case K::kLineLost: return ToolTexts::tr("线路中断");
    case K::kLineFailed: return ProblemText(p.result);
    case K::kNoAddressLeft:
      return ToolTexts::tr("从 %1 到 247 已没有可分配的站地址").arg(p.address);
    case K::kReportNotWritten:
      return ToolTexts::tr("报告无法写入: %1").arg(QString::fromStdString(p.reason));
    case K::kLineNotSetBack: return ToolTexts::tr("串口无法设回 %1").arg(line);
  }
  return QString();
}

QString NotAFileShown(FileKind kind) {
  switch (kind) {
    case FileKind::kFolder: return ToolTexts::tr("是文件夹, 不是文件");
    case FileKind::kFifo: return ToolTexts::tr("是 FIFO, 不是文件");
    case FileKind::kSocket: return ToolTexts::tr("是套接字, 不是文件");
    case FileKind::kDevice: return ToolTexts::tr("是设备, 不是文件");
    default: return ToolTexts::tr("不是普通文件");
  }
}

QString BackupReadRefusalShown(const BackupReadRefusal& r) {
  using K = BackupReadRefusal::Kind;
  switch (r.kind) {
    case K::kNone: return QString();
    case K::kNotAFile: return NotAFileShown(r.fileKind);
    case K::kTooLarge:
      // A size of 0 selects the wording that the file exceeds the limit, without its length. The
      // limit is then given in whole KiB, which is exact while the constant is a multiple of 1024.
      return (r.size ? ToolTexts::tr("文件有 %1 字节").arg(qulonglong(r.size))
                     : ToolTexts::tr("文件超过 %1 字节").arg(kMaxBackupFileBytes)) +
             ToolTexts::tr("，备份文件最大 %1 KiB").arg(kMaxBackupFileBytes / 1024);
    case K::kAbsent: return ToolTexts::tr("文件不存在");
    case K::kNoPermission: return ToolTexts::tr("没有读取权限");
    case K::kSystem:
      return ToolTexts::tr("系统报告的原因: %1").arg(QString::fromStdString(r.systemWords));
  }
  return QString();
}

namespace {

// What the JSON parser found wrong, in the operator's language.
QString JsonErrorText(QJsonParseError::ParseError error) {
  using E = QJsonParseError;
  switch (error) {
    case E::UnterminatedObject: return ToolTexts::tr("对象没有结束");
    case E::MissingNameSeparator: return ToolTexts::tr("名称后缺少冒号");
    case E::UnterminatedArray: return ToolTexts::tr("数组没有结束");
    case E::MissingValueSeparator: return ToolTexts::tr("值之间缺少逗号");
    case E::IllegalValue: return ToolTexts::tr("非法的值");
    case E::TerminationByNumber: return ToolTexts::tr("文件在数字处意外结束");
    case E::IllegalNumber: return ToolTexts::tr("非法的数字");
    case E::IllegalEscapeSequence: return ToolTexts::tr("非法的转义序列");
    case E::IllegalUTF8String: return ToolTexts::tr("非法的 UTF-8 文本");
    case E::UnterminatedString: return ToolTexts::tr("文本没有结束");
    case E::MissingObject: return ToolTexts::tr("缺少对象");
    case E::DeepNesting: return ToolTexts::tr("嵌套过深");
    case E::DocumentTooLarge: return ToolTexts::tr("文件过大");
    case E::GarbageAtEnd: return ToolTexts::tr("结尾有多余内容");
    case E::NoError: break;
  }
  // Also the answer for NoError and for parser errors that have no case above.
  return ToolTexts::tr("格式错误");
}

// A value of a backup file refused for `ref`, in the operator's language.
QString ValueRefusalText(const BackupRefusal& r) {
  const SettingRow& row = *r.ref.row;
  const QString value = QString::fromStdString(r.value);
  // The limits go through LogicalText, as setting values do, so a range in tenths reads "-3276.8 至
  // 3276.7" and not as the stored integers.
  const QString range = ToolTexts::tr("%1 至 %2")
                            .arg(QString::fromStdString(LogicalText(row, row.min)),
                                 QString::fromStdString(LogicalText(row, row.max)));
  switch (r.refusal) {
    case ValueRefusal::kReadOnly: return ToolTexts::tr("只读，不能写入");
    case ValueRefusal::kMoreThanTenths: return ToolTexts::tr("“%1”: 最多一位小数").arg(value);
    case ValueRefusal::kNotWhole: return ToolTexts::tr("“%1”: 只能是整数，不能有小数").arg(value);
    case ValueRefusal::kNotANumber: return ToolTexts::tr("“%1” 不是数字").arg(value);
    case ValueRefusal::kOutOfRange: return ToolTexts::tr("%1 超出范围 (%2)").arg(value, range);
    case ValueRefusal::kNotACode: return ToolTexts::tr("“%1” 不是代码 (整数)").arg(value);
    case ValueRefusal::kCodeOutOfRange:
      return ToolTexts::tr("代码 %1 超出范围 (%2)").arg(value, range);
    case ValueRefusal::kOther: break;
  }
  return ToolTexts::tr("“%1” 不是可用的值").arg(value);
}

}  // namespace

QString BackupRefusalShown(const BackupRefusal& r) {
  using K = BackupRefusal::Kind;
  const QString key = QString::fromStdString(r.key);
  switch (r.kind) {
    case K::kNone: return QString();
    case K::kNotJson: return ToolTexts::tr("不是有效的 JSON: %1").arg(JsonErrorText(r.jsonError));
    case K::kNotAnObject: return ToolTexts::tr("不是备份文件: 文件不是 JSON 对象");
    case K::kGivenTwice:
      return ToolTexts::tr("“%1” 出现了两次 (第 %2 行和第 %3 行)；备份文件中每项只能有一次")
          .arg(key)
          .arg(r.firstLine)
          .arg(r.line);
    case K::kFieldMissing: return ToolTexts::tr("缺少字段 “%1”").arg(key);
    case K::kNotAText: return ToolTexts::tr("“%1” 必须是文本").arg(key);
    case K::kBadHardwareId: return ToolTexts::tr("“hardware-id” 必须是 0 至 65535 的整数");
    case K::kSettingsNotAnObject: return ToolTexts::tr("“settings” 必须是对象");
    case K::kUnknownSetting: return ToolTexts::tr("未知的设置 “%1”").arg(key);
    case K::kNotKept: return ToolTexts::tr("“%1” 不是备份保存的设置").arg(key);
    case K::kNotAValue: return ToolTexts::tr("“%1” 必须是一个值，例如 “12.5”").arg(key);
    case K::kBadValue: return ToolTexts::tr("%1: %2").arg(SettingLabel(r.ref), ValueRefusalText(r));
    case K::kSettingMissing: {
      // A key that does not parse as a setting is shown as it stands.
      const auto ref = ParseSettingKey(r.key);
      return ToolTexts::tr("缺少设置 “%1”").arg(ref ? SettingLabel(*ref) : key);
    }
  }
  return QString();
}

QString SettingLabel(const SettingRef& ref) {
  // The window's own name for the field that sets it (the setting's key
  // for one the window has no field for).
  QString label = FieldLabel(WriteRequest{ref.row->name, ref.row->name, {}});
  // Channels count from 0 in the code and from 1 on the screen: channel 0 is CH1.
  if (ref.row->perChannel) label += QStringLiteral(" CH%1").arg(ref.channel + 1);
  return label;
}

QString SettingValueText(const SettingRow& row, int32_t logical) {
  QString text = QString::fromStdString(LogicalText(row, logical));
  const std::string_view list = CodeText(row.list, logical);
  // When CodeText has no text the number stands alone; otherwise the text follows in brackets, as
  // in "5 (9600)". The length is passed because a string_view need not end in a null.
  if (!list.empty())
    text += QStringLiteral(" (%1)").arg(QString::fromUtf8(list.data(), qsizetype(list.size())));
  return text;
}

QString BackupFileFilter() { return ToolTexts::tr("备份文件 (*.json);;所有文件 (*)"); }

QString NoPortText() {
  return ToolTexts::tr("没有打开的串口。请先选择串口和波特率，按“打开”，再使用此工具。");
}

QString MinutesSecondsText(double ms) {
  // Rounds up, so 26001 ms is 27 s, shown as "0:27". Taking off 1e-9 first keeps a tiny
  // floating-point error from adding a second: 27000.0000001 ms stays 27 and does not become 28. A
  // negative time counts as 0.
  const long seconds = std::max(0L, long(std::ceil(ms / 1000.0 - 1e-9)));
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace kv27
