<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>DeviceTexts</name>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>输入类型</source>
        <translation>Input type</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>满量程偏移值设置</source>
        <translation>Full-scale offset</translation>
    </message>
    <message>
        <source>物理量设置 上限</source>
        <translation>Upper scaling limit</translation>
    </message>
    <message>
        <source>物理量设置 下限</source>
        <translation>Lower scaling limit</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>开路</source>
        <translation>Open circuit</translation>
    </message>
    <message>
        <source>短路错误</source>
        <translation>Short circuit</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>MainWindowLayout</name>
    <message>
        <source>保留</source>
        <translation>Reserved</translation>
    </message>
    <message>
        <source>由物理量上下限值转换后的值</source>
        <translation>Scaled between the lower and upper limits</translation>
    </message>
    <message>
        <source>KV27调试软件</source>
        <translation>KV27 Configuration Tool</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>通道选择</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>实时AD值（12Bit)</source>
        <translation>Live ADC value (12-bit)</translation>
    </message>
    <message>
        <source>实时物理量值</source>
        <translation>Live scaled value</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>满量程偏移值设置</source>
        <translation>Full-scale offset</translation>
    </message>
    <message>
        <source>设备温度</source>
        <translation>Device temperature</translation>
    </message>
    <message>
        <source>物理量设置</source>
        <translation>Scaling range</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>输入类型</source>
        <translation>Input type</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率<byte value="xd"/>
自动查找功能只能接一个设备<byte value="xd"/>
</source>
        <translation>This tool does not support 43000 bit/s.<byte value="xd"/>
Auto detect works with only one device on the line.<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>实时AD值（16Bit)协议1</source>
        <translation>Live ADC (16-bit), protocol 1</translation>
    </message>
    <message>
        <source>实时AD值（16Bit)协议2</source>
        <translation>Live ADC (16-bit), protocol 2</translation>
    </message>
    <message>
        <source>实时AD值（16Bit)ORBEX协议</source>
        <translation>Live ADC (16-bit), ORBEX</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 bit/s is not supported</translation>
    </message>
    <message>
        <source>不支持1.5位</source>
        <translation>1.5 stop bits are not supported</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Auto detect</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址</source>
        <translation>Station address of the module to configure</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>硬件随机编号</source>
        <translation>Random hardware ID</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>设置范围为(-128~127)</source>
        <translation>Range -128 to 127</translation>
    </message>
    <message>
        <source>上限设置</source>
        <translation>Write hi</translation>
    </message>
    <message>
        <source>上限读取</source>
        <translation>Read hi</translation>
    </message>
    <message>
        <source>下限设置</source>
        <translation>Write lo</translation>
    </message>
    <message>
        <source>下限读取</source>
        <translation>Read lo</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation>A PC port cannot send 1.5 stop bits; test with 2.0 instead</translation>
    </message>
    <message>
        <source>可设置为物理量或AD值显示</source>
        <translation>Can be set to show the scaled value or the ADC value</translation>
    </message>
    <message>
        <source>不支持43000 56000</source>
        <translation>43000 and 56000 bit/s are not supported</translation>
    </message>
</context>
<context>
    <name>OperatorTexts</name>
    <message>
        <source>打开串口失败: %1 不支持波特率 %2</source>
        <translation>Cannot open %1: %2 bit/s is not supported</translation>
    </message>
    <message>
        <source>打开串口失败: %1 已经打开</source>
        <translation>Cannot open %1: it is already open</translation>
    </message>
    <message>
        <source>打开串口失败: %1 不存在</source>
        <translation>Cannot open %1: no such port</translation>
    </message>
    <message>
        <source>打开串口失败: %1 已被其他程序占用</source>
        <translation>Cannot open %1: it is in use by another program</translation>
    </message>
    <message>
        <source>打开串口失败: 没有权限打开 %1</source>
        <translation>Cannot open %1: permission denied</translation>
    </message>
    <message>
        <source>打开串口失败: %1 不支持所选的波特率 %2 或数据格式</source>
        <translation>Cannot open %1: the port does not support %2 bit/s or the chosen data format</translation>
    </message>
    <message>
        <source>打开串口失败: %1 不是串口设备</source>
        <translation>Cannot open %1: not a serial port</translation>
    </message>
    <message>
        <source>打开串口失败: %1 已断开</source>
        <translation>Cannot open %1: the device has been disconnected</translation>
    </message>
    <message>
        <source>打开串口失败: %1 系统错误 (代码 %2)</source>
        <translation>Cannot open %1: system error (code %2)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; 不是数字</source>
        <translation>&quot;%1&quot; is not a number</translation>
    </message>
    <message>
        <source>%1 超出范围</source>
        <translation>%1 is out of range</translation>
    </message>
    <message>
        <source>%1 乘以 10 后超出 16 位范围</source>
        <translation>%1 times 10 does not fit in 16 bits</translation>
    </message>
    <message>
        <source>请先选择</source>
        <translation>nothing selected</translation>
    </message>
    <message>
        <source>%1: %2
可接受的范围: %3 ~ %4</source>
        <translation>%1: %2
Accepted range: %3 to %4</translation>
    </message>
    <message>
        <source>异常应答: 功能码 %1, 异常码 %2</source>
        <translation>Exception response: function %1, exception code %2</translation>
    </message>
    <message>
        <source>打开串口失败: %1 拒绝连接 (该地址没有服务在监听)</source>
        <translation>Cannot open %1: the connection was refused (nothing listens at that address)</translation>
    </message>
    <message>
        <source>打开串口失败: %1 连接超时</source>
        <translation>Cannot open %1: no connection within the connect timeout</translation>
    </message>
    <message>
        <source>打开串口失败: %1 主机未知或无法到达</source>
        <translation>Cannot open %1: the host is unknown or cannot be reached</translation>
    </message>
</context>
<context>
    <name>Product</name>
    <message>
        <source>KV27 调试软件 %1 V%2</source>
        <translation>KV27 Configuration Tool %1 V%2</translation>
    </message>
    <message>
        <source>KV27 双通道模拟量模块配置工具</source>
        <translation>KV27 two-channel analog module configuration tool</translation>
    </message>
</context>
<context>
    <name>ToolTexts</name>
    <message>
        <source>从 %1 到 247 已没有可分配的站地址</source>
        <translation>No station address is left from %1 to 247</translation>
    </message>
    <message>
        <source>报告无法写入: %1</source>
        <translation>The report could not be written: %1</translation>
    </message>
    <message>
        <source>串口无法设回 %1</source>
        <translation>The port could not be set back to %1</translation>
    </message>
    <message>
        <source>%1: 未知代码 %2</source>
        <translation>%1: unknown code %2</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 读出 %2, 应为 %3</source>
        <translation>%1 reads %2, not %3</translation>
    </message>
    <message>
        <source>写入 %1 = %2: 模块拒绝, %3</source>
        <translation>Writing %1 = %2: refused, %3</translation>
    </message>
    <message>
        <source>写入 %1 = %2: %3 (模块是否已接受未知)</source>
        <translation>Writing %1 = %2: %3 (whether the module took it is not known)</translation>
    </message>
    <message>
        <source>重启: %1</source>
        <translation>Restart: %1</translation>
    </message>
    <message>
        <source>串口无法设为 %1 以验证模块</source>
        <translation>The port could not be set to %1 to verify the module</translation>
    </message>
    <message>
        <source>重启后站地址 %1 应答的硬件 ID 为 %2</source>
        <translation>Station %1 answers with hardware ID %2 after the restart</translation>
    </message>
    <message>
        <source>重启后 %1 ms 内站地址 %2 (%3) 无应答</source>
        <translation>No answer at station %2 (%3) within %1 ms of the restart</translation>
    </message>
    <message>
        <source>验证: %1</source>
        <translation>Verification: %1</translation>
    </message>
    <message>
        <source>验证前已停止</source>
        <translation>Stopped before it was verified</translation>
    </message>
    <message>
        <source>线路中断</source>
        <translation>The line was lost</translation>
    </message>
    <message>
        <source>非法功能码</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>server device failure</translation>
    </message>
    <message>
        <source>未知异常</source>
        <translation>unknown exception</translation>
    </message>
    <message>
        <source>异常应答</source>
        <translation>exception reply</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>timeout</translation>
    </message>
    <message>
        <source>CRC 校验错误</source>
        <translation>CRC error</translation>
    </message>
    <message>
        <source>应答不符</source>
        <translation>reply does not match the request</translation>
    </message>
    <message>
        <source>应答不完整</source>
        <translation>incomplete reply</translation>
    </message>
    <message>
        <source>线路错误</source>
        <translation>line error</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>异常应答 %1 (%2)</source>
        <translation>exception %1 (%2)</translation>
    </message>
    <message>
        <source>超时: %1 ms 内无应答</source>
        <translation>timeout: no reply within %1 ms</translation>
    </message>
    <message>
        <source>未知代码 %1</source>
        <translation>unknown code %1</translation>
    </message>
    <message>
        <source>可疑应答: 可能是迟到的旧应答, 已舍弃</source>
        <translation>doubtful reply: it may be a late, stale one; dropped</translation>
    </message>
    <message>
        <source>应答不符: 站 %1 应答, 询问的是站 %2</source>
        <translation>reply does not match: station %1 answered, station %2 was asked</translation>
    </message>
    <message>
        <source>已写入，回读一致</source>
        <translation>Written and verified</translation>
    </message>
    <message>
        <source>已取消，未写入</source>
        <translation>Cancelled, not written</translation>
    </message>
    <message>
        <source>模块未接受写入: %1</source>
        <translation>The module did not accept the write: %1</translation>
    </message>
    <message>
        <source>已写入，但回读失败: %1</source>
        <translation>Written, but the read-back failed: %1</translation>
    </message>
    <message>
        <source>回读值为 %1，写入的是 %2</source>
        <translation>Read back %1 after writing %2</translation>
    </message>
    <message>
        <source>没有打开的串口。请先选择串口和波特率，按“打开”，再使用此工具。</source>
        <translation>No port is open. Choose the port and baud rate, click Open, then start this tool again.</translation>
    </message>
    <message>
        <source>备份文件 (*.json);;所有文件 (*)</source>
        <translation>Backup files (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>对象没有结束</source>
        <translation>unterminated object</translation>
    </message>
    <message>
        <source>名称后缺少冒号</source>
        <translation>missing name separator</translation>
    </message>
    <message>
        <source>数组没有结束</source>
        <translation>unterminated array</translation>
    </message>
    <message>
        <source>值之间缺少逗号</source>
        <translation>missing value separator</translation>
    </message>
    <message>
        <source>非法的值</source>
        <translation>illegal value</translation>
    </message>
    <message>
        <source>文件在数字处意外结束</source>
        <translation>invalid termination by number</translation>
    </message>
    <message>
        <source>非法的数字</source>
        <translation>illegal number</translation>
    </message>
    <message>
        <source>非法的转义序列</source>
        <translation>invalid escape sequence</translation>
    </message>
    <message>
        <source>非法的 UTF-8 文本</source>
        <translation>invalid UTF8 string</translation>
    </message>
    <message>
        <source>文本没有结束</source>
        <translation>unterminated string</translation>
    </message>
    <message>
        <source>缺少对象</source>
        <translation>object is missing after a comma</translation>
    </message>
    <message>
        <source>嵌套过深</source>
        <translation>too deeply nested document</translation>
    </message>
    <message>
        <source>文件过大</source>
        <translation>too large document</translation>
    </message>
    <message>
        <source>结尾有多余内容</source>
        <translation>garbage at the end of the document</translation>
    </message>
    <message>
        <source>格式错误</source>
        <translation>not well formed</translation>
    </message>
    <message>
        <source>%1 至 %2</source>
        <translation>%1 to %2</translation>
    </message>
    <message>
        <source>只读，不能写入</source>
        <translation>cannot be written (it is read only)</translation>
    </message>
    <message>
        <source>“%1”: 最多一位小数</source>
        <translation>&quot;%1&quot;: takes one decimal at most (tenths)</translation>
    </message>
    <message>
        <source>“%1”: 只能是整数，不能有小数</source>
        <translation>&quot;%1&quot;: takes no decimals, whole numbers only</translation>
    </message>
    <message>
        <source>“%1” 不是数字</source>
        <translation>&quot;%1&quot; is not a number</translation>
    </message>
    <message>
        <source>%1 超出范围 (%2)</source>
        <translation>%1 is out of range (%2)</translation>
    </message>
    <message>
        <source>“%1” 不是代码 (整数)</source>
        <translation>&quot;%1&quot; is not a code (a whole number)</translation>
    </message>
    <message>
        <source>代码 %1 超出范围 (%2)</source>
        <translation>code %1 is out of range (%2)</translation>
    </message>
    <message>
        <source>“%1” 不是可用的值</source>
        <translation>&quot;%1&quot; is not a value it takes</translation>
    </message>
    <message>
        <source>不是有效的 JSON: %1</source>
        <translation>Not valid JSON: %1</translation>
    </message>
    <message>
        <source>不是备份文件: 文件不是 JSON 对象</source>
        <translation>Not a backup: the file is not a JSON object</translation>
    </message>
    <message>
        <source>“%1” 出现了两次 (第 %2 行和第 %3 行)；备份文件中每项只能有一次</source>
        <translation>&quot;%1&quot; is given twice (lines %2 and %3); a backup holds each once</translation>
    </message>
    <message>
        <source>缺少字段 “%1”</source>
        <translation>The field &quot;%1&quot; is missing</translation>
    </message>
    <message>
        <source>“%1” 必须是文本</source>
        <translation>&quot;%1&quot; must be a text</translation>
    </message>
    <message>
        <source>“hardware-id” 必须是 0 至 65535 的整数</source>
        <translation>&quot;hardware-id&quot; must be a whole number from 0 to 65535</translation>
    </message>
    <message>
        <source>“settings” 必须是对象</source>
        <translation>&quot;settings&quot; must be an object</translation>
    </message>
    <message>
        <source>未知的设置 “%1”</source>
        <translation>Unknown setting &quot;%1&quot;</translation>
    </message>
    <message>
        <source>“%1” 不是备份保存的设置</source>
        <translation>&quot;%1&quot; is not a setting a backup keeps</translation>
    </message>
    <message>
        <source>“%1” 必须是一个值，例如 “12.5”</source>
        <translation>&quot;%1&quot; must be a value such as &quot;12.5&quot;</translation>
    </message>
    <message>
        <source>缺少设置 “%1”</source>
        <translation>The setting &quot;%1&quot; is missing</translation>
    </message>
    <message>
        <source>是文件夹, 不是文件</source>
        <translation>is a folder, not a file</translation>
    </message>
    <message>
        <source>是 FIFO, 不是文件</source>
        <translation>is a FIFO, not a file</translation>
    </message>
    <message>
        <source>是套接字, 不是文件</source>
        <translation>is a socket, not a file</translation>
    </message>
    <message>
        <source>是设备, 不是文件</source>
        <translation>is a device, not a file</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>is not a regular file</translation>
    </message>
    <message>
        <source>文件有 %1 字节</source>
        <translation>it holds %1 bytes</translation>
    </message>
    <message>
        <source>文件超过 %1 字节</source>
        <translation>it holds more than %1 bytes</translation>
    </message>
    <message>
        <source>，备份文件最大 %1 KiB</source>
        <translation>; a backup file is at most %1 KiB</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>No such file or directory</translation>
    </message>
    <message>
        <source>没有读取权限</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>系统报告的原因: %1</source>
        <translation>%1</translation>
    </message>
</context>
<context>
    <name>kv27::BackupDialog</name>
    <message>
        <source>模块没有读取，也没有写入备份文件。</source>
        <translation>The module was not read, and no backup file was written.</translation>
    </message>
    <message>
        <source>正在读取模块设置… (%1 / %2)</source>
        <translation>Reading the module&apos;s settings… (%1 of %2)</translation>
    </message>
    <message>
        <source>已将站 %1 (硬件 ID %2) 的 %3 项设置备份到该文件。</source>
        <translation>Backed up %3 settings of station %1 (hardware ID %2) to this file.</translation>
    </message>
    <message>
        <source>有 %1 项设置未能读出，没有写入备份文件。</source>
        <translation>Settings that could not be read: %1. No backup file was written.</translation>
    </message>
    <message>
        <source>无法写入备份文件: %1</source>
        <translation>Could not write the backup file: %1</translation>
    </message>
    <message>
        <source>已停止，没有写入备份文件。</source>
        <translation>Stopped. No backup file was written.</translation>
    </message>
    <message>
        <source>%1 (%2): %3</source>
        <translation>%1 (%2): %3</translation>
    </message>
    <message>
        <source>备份模块设置</source>
        <translation>Back Up Module Settings</translation>
    </message>
    <message>
        <source>文件: %1</source>
        <translation>File: %1</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>kv27::CommissionDialog</name>
    <message>
        <source>重试</source>
        <translation>Retries</translation>
    </message>
    <message>
        <source>站地址 %1 (ID %2)</source>
        <translation>station %1 (ID %2)</translation>
    </message>
    <message>
        <source>站地址 %1</source>
        <translation>station %1</translation>
    </message>
    <message>
        <source>(已被占用, 未分配: %1)</source>
        <translation>(in use, not given: %1)</translation>
    </message>
    <message>
        <source>报告 (*.csv);;所有文件 (*)</source>
        <translation>Reports (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>选择配置文件</source>
        <translation>Choose the profile</translation>
    </message>
    <message>
        <source>选择报告文件</source>
        <translation>Choose the report file</translation>
    </message>
    <message>
        <source>批量配置</source>
        <translation>Commission Modules</translation>
    </message>
    <message>
        <source>配置文件无法使用: %1</source>
        <translation>The profile cannot be used: %1</translation>
    </message>
    <message>
        <source>配置文件无法使用: 第 %1 行: %2</source>
        <translation>The profile cannot be used: line %1: %2</translation>
    </message>
    <message>
        <source>报告文件无法使用: %1</source>
        <translation>The report file cannot be used: %1</translation>
    </message>
    <message>
        <source>结束: 完成 %1 个, 失败 %2 个, 跳过 %3 个</source>
        <translation>Finished: %1 done, %2 failed, %3 skipped</translation>
    </message>
    <message>
        <source>(已停止)</source>
        <translation>(stopped)</translation>
    </message>
    <message>
        <source>(线路中断)</source>
        <translation>(the line was lost)</translation>
    </message>
    <message>
        <source>没有开始。</source>
        <translation>Not started.</translation>
    </message>
    <message>
        <source>选择配置文件和起始站地址，按“开始”。</source>
        <translation>Choose the profile and the first address, then press Start.</translation>
    </message>
    <message>
        <source> — 请断开</source>
        <translation> — disconnect it</translation>
    </message>
    <message>
        <source>请接上下一个模块</source>
        <translation>Connect the next module</translation>
    </message>
    <message>
        <source>正在配置…</source>
        <translation>Configuring…</translation>
    </message>
    <message>
        <source>ID %1 本次已失败 (站地址 %2)，请放在一边，接上另一个模块</source>
        <translation>ID %1 failed in this run (station %2): set it aside and connect a different module</translation>
    </message>
    <message>
        <source>ID %1 已配置过 (站地址 %2)，请接上另一个模块</source>
        <translation>ID %1 is already done (station %2): connect a different module</translation>
    </message>
    <message>
        <source>ID %1 在写入前已无应答，请重新接上</source>
        <translation>ID %1 stopped answering before anything was written: connect it again</translation>
    </message>
    <message>
        <source>模块 %1 已完成: ID %2 → 站地址 %3</source>
        <translation>Module %1 done: ID %2 → station %3</translation>
    </message>
    <message>
        <source>模块 %1 失败: ID %2 (站地址 %3)</source>
        <translation>Module %1 failed: ID %2 (station %3)</translation>
    </message>
    <message>
        <source>配置文件:</source>
        <translation>Profile:</translation>
    </message>
    <message>
        <source>选择…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>报告文件:</source>
        <translation>Report:</translation>
    </message>
    <message>
        <source>起始站地址:</source>
        <translation>First address:</translation>
    </message>
    <message>
        <source>数量:</source>
        <translation>Count:</translation>
    </message>
    <message>
        <source>不限</source>
        <translation>no limit</translation>
    </message>
    <message>
        <source>模块的连接方式</source>
        <translation>How the modules are connected</translation>
    </message>
    <message>
        <source>逐个单独连接 (在站地址 0 找到)</source>
        <translation>One at a time, alone on the line (found at station 0)</translation>
    </message>
    <message>
        <source>接入总线后保持连接, 新模块的站地址:</source>
        <translation>On a growing bus, staying connected; new modules at station:</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>硬件 ID</source>
        <translation>Hardware ID</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>已验证</source>
        <translation>verified</translation>
    </message>
    <message>
        <source>失败: %1</source>
        <translation>failed: %1</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>kv27::FieldReadings</name>
    <message>
        <source>读取于 %1; 此后串口、通讯参数或站地址已改变, 请重新读取</source>
        <translation>Read at %1; the port, line settings or station address have changed since. Read it again.</translation>
    </message>
</context>
<context>
    <name>kv27::MainMenus</name>
    <message>
        <source>关于 Qt</source>
        <translation>About Qt</translation>
    </message>
    <message>
        <source>工具</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Auto Detect</translation>
    </message>
    <message>
        <source>实时曲线…</source>
        <translation>Live Trend…</translation>
    </message>
    <message>
        <source>备份模块设置…</source>
        <translation>Back Up Module Settings…</translation>
    </message>
    <message>
        <source>恢复模块设置…</source>
        <translation>Restore Module Settings…</translation>
    </message>
    <message>
        <source>扫描站地址…</source>
        <translation>Scan Station Addresses…</translation>
    </message>
    <message>
        <source>批量配置…</source>
        <translation>Commission Modules…</translation>
    </message>
    <message>
        <source>字节间隔超时…</source>
        <translation>Byte Timeout…</translation>
    </message>
    <message>
        <source>副本等待时间…</source>
        <translation>Copy Window…</translation>
    </message>
    <message>
        <source>RS-485 方向控制…</source>
        <translation>RS-485 Direction…</translation>
    </message>
    <message>
        <source>刷新串口列表</source>
        <translation>Refresh Port List</translation>
    </message>
    <message>
        <source>网络端口…</source>
        <translation>Network Ports…</translation>
    </message>
    <message>
        <source>监视</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>显示时间戳</source>
        <translation>Show Timestamps</translation>
    </message>
    <message>
        <source>保存记录…</source>
        <translation>Save Log…</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>关于模块…</source>
        <translation>About the Module…</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
</context>
<context>
    <name>kv27::ModuleInfoDialog</name>
    <message>
        <source>关于模块</source>
        <translation>About the Module</translation>
    </message>
    <message>
        <source>正在读取 %1 站 %2 的模块信息…</source>
        <translation>Reading the module at %1, station %2…</translation>
    </message>
    <message>
        <source>%1 站 %2:</source>
        <translation>%1, station %2:</translation>
    </message>
    <message>
        <source>模块型号: %1</source>
        <translation>Module type: %1</translation>
    </message>
    <message>
        <source>不是 KV27</source>
        <translation>not a KV27</translation>
    </message>
    <message>
        <source>固件版本: %1</source>
        <translation>Firmware version: %1</translation>
    </message>
    <message>
        <source>硬件 ID: %1</source>
        <translation>Hardware ID: %1</translation>
    </message>
    <message>
        <source>状态: %1</source>
        <translation>Status: %1</translation>
    </message>
    <message>
        <source>CH1 读数出错</source>
        <translation>CH1 reading in error</translation>
    </message>
    <message>
        <source>CH2 读数出错</source>
        <translation>CH2 reading in error</translation>
    </message>
    <message>
        <source>需要重启: 线路设置已写入, 尚未生效</source>
        <translation>restart due: line settings written, not in force</translation>
    </message>
    <message>
        <source>位 %1</source>
        <translation>bit %1</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>kv27::MonitorBox</name>
    <message>
        <source>发送: <byte value="xd"/>
</source>
        <translation>Tx: <byte value="xd"/>
</translation>
    </message>
    <message>
        <source>接收: <byte value="xd"/>
</source>
        <translation>Rx: <byte value="xd"/>
</translation>
    </message>
</context>
<context>
    <name>kv27::NetworkPortsDialog</name>
    <message>
        <source>网络端口</source>
        <translation>Network Ports</translation>
    </message>
    <message>
        <source>串口服务器 (RTU over TCP): tcp://主机:端口
Modbus TCP 网关: mbtcp://主机:端口</source>
        <translation>Serial device server (RTU over TCP): tcp://HOST:PORT
Modbus TCP gateway: mbtcp://HOST:PORT</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>第 %1 行: 端口 &quot;%2&quot; 应为 COM1 ~ COM%3</source>
        <translation>Row %1: the port &quot;%2&quot; must be COM1 ... COM%3</translation>
    </message>
    <message>
        <source>第 %1 行: COM%2 已经有地址</source>
        <translation>Row %1: COM%2 already has an address</translation>
    </message>
    <message>
        <source>第 %1 行: &quot;%2&quot; 不是网络地址 (tcp://主机:端口 或 mbtcp://主机:端口)</source>
        <translation>Row %1: &quot;%2&quot; is not a network address (tcp://HOST:PORT or mbtcp://HOST:PORT)</translation>
    </message>
</context>
<context>
    <name>kv27::PortLending</name>
    <message>
        <source>串口未打开!</source>
        <translation>Port not open!</translation>
    </message>
    <message>
        <source>串口已重新打开: %1</source>
        <translation>Port reopened: %1</translation>
    </message>
    <message>
        <source>正在自动查找, 请等它结束</source>
        <translation>The automatic search is running; wait until it has finished.</translation>
    </message>
    <message>
        <source>另一个工具正在使用串口</source>
        <translation>Another tool is using the port.</translation>
    </message>
    <message>
        <source>串口设置无法用于此工具</source>
        <translation>The port&apos;s settings cannot be used by this tool.</translation>
    </message>
    <message>
        <source>多余数据 (已丢弃): <byte value="xd"/>
</source>
        <translation>Unexpected bytes (dropped): <byte value="xd"/>
</translation>
    </message>
    <message>
        <source>字节间隔超时</source>
        <translation>Byte Timeout</translation>
    </message>
    <message>
        <source>副本等待时间</source>
        <translation>Copy Window</translation>
    </message>
    <message>
        <source>应答之后其副本还可能开始的最长时间 (ms):</source>
        <translation>Longest time after a reply that a copy of it may still begin (ms):</translation>
    </message>
    <message>
        <source>一个应答的字节之间最长的间隔 (ms):</source>
        <translation>Longest pause between the bytes of one reply (ms):</translation>
    </message>
    <message>
        <source>%1 是网络端口, 没有 RTS 线, 不能控制 RS-485 方向</source>
        <translation>%1 is a network port: it has no RTS line to switch the RS-485 direction with</translation>
    </message>
    <message>
        <source>%1 不支持内核的 RS-485 模式</source>
        <translation>%1 does not take the kernel&apos;s RS-485 mode</translation>
    </message>
</context>
<context>
    <name>kv27::PortPanel</name>
    <message>
        <source>串口列表: %1</source>
        <translation>Ports: %1</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial ports found!</translation>
    </message>
</context>
<context>
    <name>kv27::Rs485Dialog</name>
    <message>
        <source>RS-485 方向控制</source>
        <translation>RS-485 Direction</translation>
    </message>
    <message>
        <source>不切换 (转换器自动切换)</source>
        <translation>None (the converter switches itself)</translation>
    </message>
    <message>
        <source>内核的 RS-485 模式</source>
        <translation>The kernel&apos;s RS-485 mode</translation>
    </message>
    <message>
        <source>RTS 发送时为高 (rts-on-send)</source>
        <translation>RTS high while sending (rts-on-send)</translation>
    </message>
    <message>
        <source>RTS 发送时为低 (rts-after-send)</source>
        <translation>RTS low while sending (rts-after-send)</translation>
    </message>
    <message>
        <source>方向切换:</source>
        <translation>Direction switched by:</translation>
    </message>
    <message>
        <source>发送前延时:</source>
        <translation>Delay before sending:</translation>
    </message>
    <message>
        <source>发送后延时:</source>
        <translation>Delay after sending:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>kv27::RestoreDialog</name>
    <message>
        <source>已写入，回读一致；模块重启后生效</source>
        <translation>Written and verified; takes effect when the module restarts</translation>
    </message>
    <message>
        <source>相同</source>
        <translation>Same</translation>
    </message>
    <message>
        <source>不同</source>
        <translation>Differs</translation>
    </message>
    <message>
        <source>不同 (通信设置，需要时请勾选)</source>
        <translation>Differs (a line setting: tick it to write it)</translation>
    </message>
    <message>
        <source>模块的值未读出</source>
        <translation>The module&apos;s value could not be read</translation>
    </message>
    <message>
        <source>没有与模块通信，没有写入任何内容。</source>
        <translation>The module was not contacted. Nothing was written.</translation>
    </message>
    <message>
        <source>文件被拒绝 (第 %1 行): %2
没有写入任何内容。</source>
        <translation>The file is refused (line %1): %2
Nothing was written.</translation>
    </message>
    <message>
        <source>无法读取文件: %1
没有写入任何内容。</source>
        <translation>Cannot read the file: %1
Nothing was written.</translation>
    </message>
    <message>
        <source>正在读取模块的设置…</source>
        <translation>Reading the module&apos;s settings…</translation>
    </message>
    <message>
        <source>%1 项设置中有 %2 项与文件不同，已勾选 %3 项。按“写入”只写入勾选的项。</source>
        <translation>%2 of %1 settings differ from the file; %3 are ticked. Write writes the ticked settings only.</translation>
    </message>
    <message>
        <source>正在写入并回读…</source>
        <translation>Writing and reading back…</translation>
    </message>
    <message>
        <source>勾选的设置已全部写入并回读一致。</source>
        <translation>Every ticked setting was written and verified.</translation>
    </message>
    <message>
        <source>有 %1 项写入失败，详见表中“结果”一栏。</source>
        <translation>Writes that failed: %1. The Result column says why.</translation>
    </message>
    <message>
        <source>站地址、波特率、停止位和校验在模块重启后才生效 (主窗口的“重启模块”)。</source>
        <translation>The station address, baud rate, stop bits and parity take effect only when the module restarts (Restart in the main window).</translation>
    </message>
    <message>
        <source>恢复模块设置</source>
        <translation>Restore Module Settings</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>文件中的值</source>
        <translation>In the file</translation>
    </message>
    <message>
        <source>模块中的值</source>
        <translation>In the module</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>文件: %1</source>
        <translation>File: %1</translation>
    </message>
    <message>
        <source>备份于 %1，来自 %2 站 %3，硬件 ID %4</source>
        <translation>Backed up %1 from %2, station %3, hardware ID %4</translation>
    </message>
    <message>
        <source>模块: 站 %1，硬件 ID %2</source>
        <translation>Module: station %1, hardware ID %2</translation>
    </message>
    <message>
        <source>模块: 站 %1，硬件 ID 未读出</source>
        <translation>Module: station %1, hardware ID not read</translation>
    </message>
    <message>
        <source>重新读取</source>
        <translation>Read Again</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>kv27::ScanDialog</name>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>选择地址范围，按“开始”。</source>
        <translation>Choose the range of addresses and click Start.</translation>
    </message>
    <message>
        <source>没有开始扫描。</source>
        <translation>The scan did not start.</translation>
    </message>
    <message>
        <source>正在询问站 %1…</source>
        <translation>Asking station %1…</translation>
    </message>
    <message>
        <source>已停止 (已询问 %1 个地址)，找到 %2 个站。</source>
        <translation>Stopped after %1 addresses. Stations found: %2.</translation>
    </message>
    <message>
        <source>从 %1 到 %2 没有站应答 (%3)。</source>
        <translation>No station answered from %1 to %2 (%3).</translation>
    </message>
    <message>
        <source>扫描完毕，找到 %1 个站。</source>
        <translation>Scan complete. Stations found: %1.</translation>
    </message>
    <message>
        <source>站地址 %1 已填入“地址”。</source>
        <translation>Station address %1 is now in the Station field.</translation>
    </message>
    <message>
        <source>选中一个站即可将其地址填入“地址”。</source>
        <translation>Select a station to put its address into the Station field.</translation>
    </message>
    <message>
        <source>剩余时间 %1</source>
        <translation>Time left %1</translation>
    </message>
    <message>
        <source>站 %1: %2</source>
        <translation>Station %1: %2</translation>
    </message>
    <message>
        <source>扫描站地址</source>
        <translation>Scan Station Addresses</translation>
    </message>
    <message>
        <source>站地址从</source>
        <translation>Station addresses from</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>硬件 ID</source>
        <translation>Hardware ID</translation>
    </message>
    <message>
        <source>应答</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>串口: %1</source>
        <translation>Port: %1</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>kv27::TrendWindow</name>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>%1 输入类型: %2</source>
        <translation>%1 input type: %2</translation>
    </message>
    <message>
        <source>%1 物理量值: %2</source>
        <translation>%1 scaled value: %2</translation>
    </message>
    <message>
        <source>%1 原始码: %2</source>
        <translation>%1 counts: %2</translation>
    </message>
    <message>
        <source>%1 输入值: %2</source>
        <translation>%1 input value: %2</translation>
    </message>
    <message>
        <source>写入 %1 失败: %2</source>
        <translation>Could not write to %1: %2</translation>
    </message>
    <message>
        <source>串口已断开, 已暂停</source>
        <translation>Port disconnected; paused</translation>
    </message>
    <message>
        <source>%1 串口已断开</source>
        <translation>%1 port disconnected</translation>
    </message>
    <message>
        <source>%1, 正在重新打开</source>
        <translation>%1; reopening it</translation>
    </message>
    <message>
        <source>%1, 正在重新打开 (已试 %2 次)</source>
        <translation>%1; reopening it (%2 tries so far)</translation>
    </message>
    <message>
        <source>%1, %2 已重新打开</source>
        <translation>%1; reopened at %2</translation>
    </message>
    <message>
        <source>样本 %1 · 漏失: CH1 %2, CH2 %3</source>
        <translation>%1 samples · missed: CH1 %2, CH2 %3</translation>
    </message>
    <message>
        <source>输入类型未知</source>
        <translation>input type unknown</translation>
    </message>
    <message>
        <source>%1 · %2 · 站地址 %3 · %4</source>
        <translation>%1 · %2 · station %3 · %4</translation>
    </message>
    <message>
        <source>%1 · 站地址 %2 · %3</source>
        <translation>%1 · station %2 · %3</translation>
    </message>
    <message>
        <source>记录 CSV</source>
        <translation>Record CSV</translation>
    </message>
    <message>
        <source>实时曲线</source>
        <translation>Live Trend</translation>
    </message>
    <message>
        <source>实时曲线 - %1</source>
        <translation>Live Trend - %1</translation>
    </message>
    <message>
        <source>周期</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>尽快</source>
        <translation>As fast as possible</translation>
    </message>
    <message>
        <source>上一个样本读完即读下一个</source>
        <translation>Read the next sample as soon as the last one is in</translation>
    </message>
    <message>
        <source>曲线</source>
        <translation>Plot</translation>
    </message>
    <message>
        <source>输入值</source>
        <translation>Input value</translation>
    </message>
    <message>
        <source>物理量值</source>
        <translation>Scaled value</translation>
    </message>
    <message>
        <source>原始码</source>
        <translation>Counts</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop Recording</translation>
    </message>
    <message>
        <source>记录 CSV…</source>
        <translation>Record CSV…</translation>
    </message>
    <message>
        <source>当前</source>
        <translation>Now</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>平均</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>%1 输入值 (%2)</source>
        <translation>%1 input value (%2)</translation>
    </message>
    <message>
        <source>%1 物理量值</source>
        <translation>%1 scaled value</translation>
    </message>
    <message>
        <source>%1 原始码</source>
        <translation>%1 counts</translation>
    </message>
</context>
<context>
    <name>kv27::frmMain</name>
    <message>
        <source>串口已断开: %1</source>
        <translation>Port disconnected: %1</translation>
    </message>
    <message>
        <source>请先选择
</source>
        <translation>Please make a selection first.
</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>Port not open!</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>找不到翻译文件 %1</source>
        <translation>Translation file %1 not found</translation>
    </message>
    <message>
        <source>保存记录</source>
        <translation>Save Log</translation>
    </message>
    <message>
        <source>保存记录失败: %1
%2</source>
        <translation>Could not save the log to %1:
%2</translation>
    </message>
    <message>
        <source>开始检测: COM-%1, 波特率 = %2</source>
        <translation>Probing COM%1 at %2 bit/s</translation>
    </message>
    <message>
        <source>完成检测: COM-%1, 波特率 = %2, %3</source>
        <translation>Probed COM%1 at %2 bit/s: %3</translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>reply received</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>timeout</translation>
    </message>
    <message>
        <source>收到: <byte value="xd"/>
    </source>
        <translation>Reply: <byte value="xd"/>
    </translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Search finished.</translation>
    </message>
    <message>
        <source>正在查找: COM%1, 波特率 %2</source>
        <translation>Searching COM%1 at %2 bit/s</translation>
    </message>
    <message>
        <source>已找到: COM%1, 波特率 %2</source>
        <translation>Found: COM%1 at %2 bit/s</translation>
    </message>
    <message>
        <source>未找到模块</source>
        <translation>No module found</translation>
    </message>
    <message>
        <source>%1 Velmora
版本 %2
%3</source>
        <translation>%1, Velmora
Version %2
%3</translation>
    </message>
    <message>
        <source>设置文件 %1 %2: 没有读取它, 本次运行的设置也不会保存。</source>
        <translation>The settings file %1 %2: it was not read, and the settings of this run are not saved.</translation>
    </message>
    <message>
        <source>端口应为 COM1 ~ COM%1</source>
        <translation>the port must be COM1 ... COM%1</translation>
    </message>
    <message>
        <source>不是网络地址 (tcp://主机:端口 或 mbtcp://主机:端口)</source>
        <translation>not a network address (tcp://HOST:PORT or mbtcp://HOST:PORT)</translation>
    </message>
    <message>
        <source>设置中的网络端口 [%1] 有无效的条目, 已跳过:</source>
        <translation>Entries of the network ports [%1] in the settings are not valid and were skipped:</translation>
    </message>
    <message>
        <source>关于 Qt</source>
        <translation>About Qt</translation>
    </message>
    <message>
        <source>本工具自身的代码以 MIT 许可证发布。程序与 QCustomPlot 链接, 整体以 GNU 通用公共许可证第 3 版 (GPL 3) 发布。</source>
        <translation>The tool&apos;s own code is under the MIT licence. The program is linked with QCustomPlot and is distributed as a whole under the GNU General Public License, version 3 (GPL 3).</translation>
    </message>
    <message>
        <source>本程序不附带任何担保。</source>
        <translation>This program comes with absolutely no warranty.</translation>
    </message>
</context>
<context>
    <name>kv27::frmSplash</name>
    <message>
        <source>KV27温度变送模块调试软件</source>
        <translation>KV27 Temperature Transmitter Configuration Tool</translation>
    </message>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>KV27温度变送模块调试软件 Velmora</source>
        <translation>KV27 Temperature Transmitter Configuration Tool Velmora</translation>
    </message>
</context>
</TS>
