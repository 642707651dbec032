#pragma once
// The texts the main window shows to the operator when something cannot be
// done: a port that did not open, a field that cannot be sent, an exception
// reply of the module.
#include <QString>
#include <cstdint>
#include <string_view>

#include "device/RequestCatalogue.h"

namespace kv27 {

// A text of the module description (a field's name, a reading that is no
// number) in the language in force; any other text, a number say, as it is.
QString DeviceText(std::string_view text);

// Why COM `port` (shown with `devicePath` when known) did not open.
// `openResult` is cComm::OpenComm's result, `sioError` cComm::LastSioError,
// `rate` the rate asked for.
QString OpenFailureText(int port, const QString& devicePath, int32_t openResult, int sioError,
                        int32_t rate);

// Why the field `label` holding `text` cannot be sent, with the values it
// accepts.
QString InputProblemText(const QString& label, const QString& text, InputProblem problem,
                         AcceptedRange range);

// The monitor line for a Modbus exception reply: "异常应答: 功能码 83, 异常码 02".
QString ExceptionReplyText(uint8_t function, uint8_t code);

}  // namespace kv27
