/*
 * Checks the wording the operator reads, calling the text functions directly with no window or
 * port. Most tests walk a table whose rows pair an input with the exact text expected, so a
 * changed wording shows up as one failing row. The readings' tests first pass a made-up reply
 * frame through DecodeReply and then word the result, and so hold the decoder's formulas and
 * limits together with the text. The tests share no state and can run in any order.
 */
#include "ui/OperatorTexts.h"

#include <gtest/gtest.h>

#include "codec/Crc16.h"
#include "comm/cComm.h"
#include "device/RegisterMap.h"
#include "device/ReplyDecoder.h"
#include "master/LineOpener.h"
#include "testing/Frames.h"
#include "ui/ToolTexts.h"

using namespace kv27;

// One reason, told in the window's language and in kv27ctl's English.
TEST(OperatorTexts, OpenFailuresInBothLanguages) {
  // A code has its own wording or shares one: kSioNoDevice and kSioBadPort both read as a port
  // that does not exist. A code without words, as -12, falls back to the system error with its
  // number, so it is never lost.
  const struct {
    cComm::OpenResult result;
    int sio;
    const char* text;
    const char* english;  // after "cannot open COM3 (/dev/x): "; "" where the window alone tells it
  } cases[] = {
      {cComm::OpenResult::kRefused, kSioNoDevice, "打开串口失败: COM3 (/dev/x) 不存在",
       "it does not exist"},
      {cComm::OpenResult::kRefused, kSioBadPort, "打开串口失败: COM3 (/dev/x) 不存在",
       "it does not exist"},
      {cComm::OpenResult::kRefused, kSioInUse, "打开串口失败: COM3 (/dev/x) 已被其他程序占用",
       "it is in use by another program"},
      {cComm::OpenResult::kRefused, kSioNoPermission, "打开串口失败: 没有权限打开 COM3 (/dev/x)",
       "permission denied"},
      {cComm::OpenResult::kRefused, kSioBadParam,
       "打开串口失败: COM3 (/dev/x) 不支持所选的波特率 9600 或数据格式",
       "it does not support 9600 bit/s or the data format (9600 8N1)"},
      {cComm::OpenResult::kRefused, kSioNotSerial, "打开串口失败: COM3 (/dev/x) 不是串口设备",
       "it is not a serial device"},
      {cComm::OpenResult::kRefused, kSioDeviceGone, "打开串口失败: COM3 (/dev/x) 已断开",
       "it has been disconnected"},
      {cComm::OpenResult::kRefused, kSioSystemError,
       "打开串口失败: COM3 (/dev/x) 系统错误 (代码 -8)", "system error (code -8)"},
      {cComm::OpenResult::kRefused, -12, "打开串口失败: COM3 (/dev/x) 系统错误 (代码 -12)",
       "system error (code -12)"},
      {cComm::OpenResult::kRateUnknown, kSioBadParam,
       "打开串口失败: COM3 (/dev/x) 不支持波特率 9600", ""},
      {cComm::OpenResult::kAlreadyOpen, kSioOk, "打开串口失败: COM3 (/dev/x) 已经打开", ""},
      {cComm::OpenResult::kRefused, kSioRefused,
       "打开串口失败: COM3 (/dev/x) 拒绝连接 (该地址没有服务在监听)",
       "the connection was refused (nothing listens at that address)"},
      {cComm::OpenResult::kRefused, kSioTimedOut, "打开串口失败: COM3 (/dev/x) 连接超时",
       "no connection within the connect timeout"},
      {cComm::OpenResult::kRefused, kSioUnreachable,
       "打开串口失败: COM3 (/dev/x) 主机未知或无法到达",
       "the host is unknown or cannot be reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Without system words the text ends with the reason; the optional last argument is tried
    // further down.
    EXPECT_EQ(OpenFailureText(3, "/dev/x", c.result, c.sio, 9600), QString::fromUtf8(c.text));
    if (*c.english) {
      // This overload takes the port's name ready made. LineFormat{} has to stand for 9600 8N1,
      // since the kSioBadParam row expects that format in its text.
      EXPECT_EQ(OpenFailureText("COM3 (/dev/x)", c.sio, LineFormat{}),
                std::string("cannot open COM3 (/dev/x): ") + c.english);
    }
    // The system's own words, when it has some, follow in both.
    if (c.result == cComm::OpenResult::kRefused) {
      EXPECT_EQ(OpenFailureText(3, "/dev/x", c.result, c.sio, 9600, "Input/output error"),
                QString::fromUtf8(c.text) + ": Input/output error");
      // The bare reason, without the "cannot open" part in front. Each kRefused row has an English
      // text, so the expectation never starts with an empty one.
      EXPECT_EQ(OpenFailureReason(c.sio, LineFormat{}, "Input/output error"),
                std::string(c.english) + ": Input/output error");
    }
  }
  // With no device path the brackets are left out as well, not shown empty.
  EXPECT_EQ(OpenFailureText(3, "", cComm::OpenResult::kRefused, kSioNoDevice, 9600),
            QStringLiteral("打开串口失败: COM3 不存在"));
  // Words that only repeat the reason are not said twice.
  EXPECT_EQ(OpenFailureReason(kSioNoPermission, LineFormat{}, "Permission denied"),
            "permission denied");
}

// A reply withdrawn as doubtful is told as one, not as a plain mismatch.
TEST(OperatorTexts, ADoubtfulReplyIsToldAsOne) {
  // The frame has the shape of a true answer, 4 data bytes for the 2 registers asked, so the frame
  // alone does not show the doubt. Outcome and reply stay the same in both checks; only the flag
  // changes the text.
  MasterResult r;
  r.request = MasterRequest::Read(1, Function::kReadInput, 0x0028, 2);
  r.outcome = MasterOutcome::kMismatch;
  r.reply = Framed("01 04 04 01 F4 FF 85");
  EXPECT_EQ(ProblemText(r), "应答不符");
  r.doubtful = true;
  EXPECT_EQ(ProblemText(r), "可疑应答: 可能是迟到的旧应答, 已舍弃");
}

// Both codes are two upper-case hex digits, with a leading zero where needed. 83 is function 3
// with the high bit set, the Modbus mark of an exception reply.
TEST(OperatorTexts, ExceptionLineHasTheCodesInHex) {
  EXPECT_EQ(ExceptionReplyText(0x83, 0x02), QStringLiteral("异常应答: 功能码 83, 异常码 02"));
  EXPECT_EQ(ExceptionReplyText(0x84, 0x0B), QStringLiteral("异常应答: 功能码 84, 异常码 0B"));
}

// One raw register value and the caption it should give. The code selects the formula, the input
// type its range and unit.
struct EngineeringCase {
  int code;
  int inputType;
  uint16_t u;
  const char* caption;  // nullptr: MAV left alone
};

TEST(OperatorTexts, EngineeringCaptionsOfTheReadings) {
  // The codes scale differently. Under 21 full scale is 64000: type 7 gives 4 + 32000 / 64000 x 16
  // = 12.000, and type 6 gives 64500 / 64000 x 20 = 20.156. Under 11 types 2 and 6 are centred on
  // 32768: (49152 - 32768) / 32768 x 10 = 5.000. For the current inputs of 21, 64500 is still a
  // value, 64501 a short circuit and 65520 an open circuit.
  const EngineeringCase cases[] = {
      {21, 7, 32000, "12.000Ma"},
      {21, 7, 65520, "开路"},
      {21, 7, 65000, "短路错误"},
      {21, 6, 65520, "开路"},
      {21, 6, 64501, "短路错误"},
      {21, 6, 64500, "20.156Ma"},
      {21, 2, 65520, "10.238V"},  // fault codes only for current inputs
      {21, 3, 32000, "6.000V"},
      {11, 2, 49152, "5.000V"},
      {11, 2, 0, "-10.000V"},
      {11, 2, 33792, "0.313V"},  // the exact half 0.3125 away from zero
      {11, 6, 16384, "-10.000Ma"},
      {11, 3, 65535, "10.000V"},
      {11, 7, 0, "4.000Ma"},
      {11, 7, 65520, "19.996Ma"},  // P1 tests no fault codes
      {20, 2, 65535, "10.000V"},
      {20, 3, 0, "2.000V"},
      {20, 6, 32768, "10.000Ma"},
      {20, 7, 65535, "20.000Ma"},
      {20, -1, 1000, nullptr},
      {20, 0, 1000, nullptr},
      {21, 4, 1000, nullptr},
      {11, 5, 1000, nullptr},
      {3, 7, 1000, nullptr},  // no formula for other codes
  };
  for (const auto& c : cases) {
    const ReplyDisplay d = DecodeReply(c.code, OneRegisterReply(0x01, 0x03, c.u), c.inputType);
    if (c.caption) {
      // ASSERT, not EXPECT: the next line dereferences the value.
      ASSERT_TRUE(d.engineering) << c.code << " " << c.inputType << " " << c.u;
      EXPECT_EQ(EngineeringCaption(*d.engineering), QString::fromUtf8(c.caption))
          << c.code << " " << c.inputType << " " << c.u;
    } else {
      // No value at all, as opposed to zero, is what tells the window to leave the caption alone.
      EXPECT_FALSE(d.engineering) << c.code << " " << c.inputType << " " << c.u;
    }
  }
}

TEST(OperatorTexts, AMeasuringErrorReadsAsError) {
  // 0xF800 would be -2048 as a signed value and read as -204.8; it is taken as the error mark
  // instead. An ordinary value is in tenths: 0x00FD is 253, shown as 25.3. Input type -1 stands
  // for no selection.
  const ReplyDisplay error = DecodeReply(3, OneRegisterReply(0x01, 0x03, 0xF800), -1);
  EXPECT_EQ(ReplyFieldText(error), QStringLiteral("错误"));
  const ReplyDisplay value = DecodeReply(3, OneRegisterReply(0x01, 0x03, 0x00FD), -1);
  EXPECT_EQ(ReplyFieldText(value), QStringLiteral("25.3"));
}

TEST(OperatorTexts, FieldLabelsOfTheSetButtons) {
  const std::pair<const char*, const char*> cases[] = {
      {"Command6", "波特率"},
      {"Command64", "停止位"},
      {"Command60", "校验"},
      {"Command31", "输入类型"},
      {"Command21", "站地址设置"},
      {"Command3", "满量程偏移值设置"},
      {"Command11", "物理量设置 上限"},
      {"Command13", "物理量设置 下限"},
      {"Command38", "重启模块"},
  };
  // Ties the table to the register map: a write request added there without a label here fails at
  // this line.
  ASSERT_EQ(std::size(cases), WriteRequests().size());
  for (const auto& [button, label] : cases) {
    EXPECT_EQ(FieldLabel(*FindWriteRequest(button)), QString::fromUtf8(label)) << button;
  }
}
