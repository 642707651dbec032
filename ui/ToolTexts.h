#pragma once
// What the window's tools say to the operator, in the operator's language:
// about a request that did not get its answer (for their own windows and
// for the monitor box), about a setting written, and the settings and
// values of the module as the tools' tables show them.
#include <QString>
#include <cstdint>

#include "base/FileKind.h"
#include "device/ModuleSettings.h"
#include "jobs/BackupFile.h"
#include "jobs/BackupRefusal.h"
#include "jobs/CommissionProblem.h"
#include "master/ModbusMaster.h"
#include "master/ModuleClient.h"

namespace kv27 {

// "超时", "异常应答", "CRC 校验错误", "应答不符", "应答不完整", "线路错误",
// "已取消"; empty for kOk.
QString OutcomeText(MasterOutcome outcome);

// The outcome with what the operator needs to act on it: the exception's
// code and meaning ("异常应答 02 (非法数据地址)"), the timeout waited
// ("超时: 1000 ms 内无应答"), the station that answered instead, the code
// of a reading refused for it ("未知代码 42171"); else the outcome alone.
// Empty for any other kOk.
QString ProblemText(const MasterResult& result);

// What came of writing one setting: written and read back equal, or which
// step failed and how.
QString WriteCheckText(const WriteCheck& check);

// Why a module of a batch failed, from the problem's kind and values:
// "写入 物理量设置 下限 CH2 = 0.5: 超时: 1000 ms 内无应答 (模块是否已接受未知)",
// "验证: 物理量设置 上限 CH1 读出 90.0, 应为 100.0"; empty for kNone.
QString CommissionProblemShown(const CommissionProblem& problem);

// Why a backup file was refused, from the refusal's kind and values:
// "物理量设置 上限 CH1: -3276.9 超出范围 (-3276.8 至 3276.7)", "缺少字段 “time”";
// empty for kNone.
QString BackupRefusalShown(const BackupRefusal& refusal);

// Why a backup file could not be read at all: "是 FIFO, 不是文件",
// "文件不存在", "没有读取权限"; another reason of the system with its own
// words. Empty for kNone.
QString BackupReadRefusalShown(const BackupReadRefusal& refusal);

// What a path that is not a regular file names, after the path: "是 FIFO,
// 不是文件".
QString NotAFileShown(FileKind kind);

// The setting as the window names it: "物理量设置 上限 CH1", "波特率".
QString SettingLabel(const SettingRef& ref);

// A value of `row` as kv27ctl shows it: "12.5", "-3", "7 (4~20mA)",
// "5 (9600)" (list settings by their code and the module's own text).
QString SettingValueText(const SettingRow& row, int32_t logical);

// The file kinds that the backup and the restore offer: backup files
// (*.json) first, then any file.
QString BackupFileFilter();

// A tool started while no port is open.
QString NoPortText();

// "0:27", "4:05": minutes and seconds, rounded up to the next second.
QString MinutesSecondsText(double ms);

}  // namespace kv27
