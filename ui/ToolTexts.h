#pragma once
// What the window's tools say about a request that did not get its answer,
// in the operator's language: for their own windows and for the monitor box.
#include <QString>

#include "master/ModbusMaster.h"

namespace kv27 {

// "超时", "异常应答", "CRC 校验错误", "应答不符", "应答不完整", "线路错误",
// "已取消"; empty for kOk.
QString OutcomeText(MasterOutcome outcome);

// The outcome with what the operator needs to act on it: the exception's
// code and meaning ("异常应答 02 (非法数据地址)"), the timeout waited
// ("超时: 1000 ms 内无应答"), the station that answered instead; else the
// outcome alone. Empty for kOk.
QString ProblemText(const MasterResult& result);

}  // namespace kv27
