#include "ui/OperatorTexts.h"

#include <gtest/gtest.h>

#include "serial/cComm.h"

using namespace kv27;

TEST(OperatorTexts, OpenFailures) {
  const struct {
    int32_t result;
    int sio;
    const char* text;
  } cases[] = {
      {cComm::kRefused, kSioNoDevice, "打开串口失败: COM3 (/dev/x) 不存在"},
      {cComm::kRefused, kSioInUse, "打开串口失败: COM3 (/dev/x) 已被其他程序占用"},
      {cComm::kRefused, kSioNoPermission, "打开串口失败: 没有权限打开 COM3 (/dev/x)"},
      {cComm::kRefused, kSioBadParam, "打开串口失败: COM3 (/dev/x) 不支持所选的波特率 9600 或数据格式"},
      {cComm::kRefused, kSioDeviceGone, "打开串口失败: COM3 (/dev/x) 已断开"},
      {cComm::kRefused, kSioSystemError, "打开串口失败: COM3 (/dev/x) 系统错误 (代码 -8)"},
      {cComm::kRateUnknown, kSioBadParam, "打开串口失败: COM3 (/dev/x) 不支持波特率 9600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenFailureText(3, "/dev/x", c.result, c.sio, 9600), QString::fromUtf8(c.text));
  }
  EXPECT_EQ(OpenFailureText(3, "", cComm::kRefused, kSioNoDevice, 9600),
            QStringLiteral("打开串口失败: COM3 不存在"));
}

TEST(OperatorTexts, ExceptionLineHasTheCodesInHex) {
  EXPECT_EQ(ExceptionReplyText(0x83, 0x02), QStringLiteral("异常应答: 功能码 83, 异常码 02"));
  EXPECT_EQ(ExceptionReplyText(0x84, 0x0B), QStringLiteral("异常应答: 功能码 84, 异常码 0B"));
}
