#pragma once
// What the window's tools (backup, restore, address scan) say to the
// operator about the module's answers and settings, in the language in
// force. The master's own problem lines are English for kv27ctl; the tools
// say the same from the structured results.
#include <QString>
#include <cstdint>

#include "device/ModuleSettings.h"
#include "master/ModbusMaster.h"
#include "master/ModuleClient.h"

namespace kv27 {

// What came of one request: "正常", "异常应答 02 (非法数据地址)",
// "112 ms 内无应答", "CRC 错误: 01 03 ...", "已取消" and so on.
QString ResultText(const MasterResult& result);

// What came of writing one setting: written and read back equal, or which
// step failed and how.
QString WriteCheckText(const WriteCheck& check);

// The setting as the window names it: "物理量设置 上限 CH1", "波特率".
QString SettingLabel(const SettingRef& ref);

// A value of `row` as kv27ctl shows it: "12.5", "-3", "7 (4~20mA)",
// "5 (9600)" (list settings by their code and the module's own text).
QString SettingValueText(const SettingRow& row, int32_t logical);

// A tool started while no port is open.
QString NoPortText();

// "0:27", "4:05": minutes and seconds, rounded up to the next second.
QString MinutesSecondsText(double ms);

}  // namespace kv27
