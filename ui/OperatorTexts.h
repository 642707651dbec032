#pragma once
// The texts the main window shows to the operator: why something cannot be
// done (a port that did not open, a field that cannot be sent, an exception
// reply of the module), the names of the fields in those messages, and how a
// reply's value reads (a measuring error, the engineering value).
#include <QString>
#include <cstdint>
#include <string_view>

#include "comm/cComm.h"
#include "device/ModuleSettings.h"
#include "device/ReplyDecoder.h"
#include "device/RequestCatalogue.h"

namespace kv27 {

// Why COM `port` (shown with `devicePath` when known) did not open.
// `openResult` is cComm::OpenComm's result, `sioError` cComm::LastSioError,
// `rate` the rate asked for, `systemReason` the library's SystemReason for
// the port: when there is one it follows the text after ": " ("打开串口失败:
// COM3 系统错误 (代码 -8): Input/output error").
QString OpenFailureText(int port, const QString& devicePath, cComm::OpenResult openResult,
                        int sioError, int32_t rate, const QString& systemReason = QString());

// Why the field `label` holding `text` cannot be sent, with the values it
// accepts.
QString InputProblemText(const QString& label, const QString& text, InputProblem problem,
                         AcceptedRange range);

// The monitor line for a Modbus exception reply: "异常应答: 功能码 83, 异常码 02".
QString ExceptionReplyText(uint8_t function, uint8_t code);

// How the operator knows the field a set button sends, for its messages, in
// the language in force: "站地址设置", "物理量设置 上限"; "重启模块" for the
// restart.
QString FieldLabel(const WriteRequest& row);

// The text a reply puts in its field: "错误" (in the language in force) for a
// measuring error, else the decoder's number text.
QString ReplyFieldText(const ReplyDisplay& shown);

// The caption MAV for an engineering value: "开路", "短路错误" (in the
// language in force), or the value with exactly three decimals and its unit,
// "12.000Ma", "5.000V".
QString EngineeringCaption(const Engineering& value);

}  // namespace kv27
