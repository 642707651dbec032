#pragma once
// The main window's port object (oComm): the way its own read and set
// buttons and its automatic search (detect/cAutoComm) reach the line. The
// fast road (master/ModbusMaster: kv27ctl, and the window's tools on the
// port cComm holds open) goes to the serial library itself. It keeps the
// line settings, opens, configures and closes a port through the serial
// library, lists the ports present, and frames what arrives: a poll timer
// lent by the owner reads the line every 50 ms, and a frame ends at the first
// poll that brings nothing once more than FrameGapMs have passed since the
// last poll that brought bytes (150 to 200 ms after the last byte with polls
// exactly 50 ms apart; real timers jitter by a millisecond or two, so the
// second poll may already find 101 ms and end the frame 100 ms after the
// last byte). The owner then takes the bytes with GetData. Everything runs on
// the window thread.
#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <vector>

#include "codec/ByteFrame.h"
#include "runtime/Runtime.h"
#include "serial/BaudTable.h"
#include "serial/SerialLibrary.h"

namespace kv27 {

class cComm : public QObject {
  Q_OBJECT
 public:
  // OpenComm results.
  enum class OpenResult : int32_t {
    kOpened = 0,
    kRefused = 1,  // the library would not open or configure it
    kAlreadyOpen = 2,
    kRateUnknown = 3,  // the rate is not in BaudTable
  };

  static constexpr int kReadBufSize = 1024;
  static constexpr int kDataBufSize = 20480;
  static constexpr int kPollIntervalMs = 50;
  // A frame ends at the first poll that brings nothing once more than this
  // has passed since the last poll that brought bytes.
  static constexpr int kFrameGapMs = 100;

  struct PortSettingsRecord {
    bool open = false;
    int32_t port = 1;
    // The rate's library code, kDefaultLine's (9600 bit/s) until an open; -1
    // when the requested rate is unknown.
    int16_t baudCode = int16_t(GetBaudCode(kDefaultLine.bitRate));
    int16_t parity = kSioParityNone;
    int16_t dataBits = kSioData8;
    int16_t stopBits = kSioStop1;
    int16_t hardwareFlow = 0;
    int16_t softwareFlow = 0;
    int16_t dtr = 1;
    int16_t rts = 1;
  };

  cComm(SerialLibrary& library, Runtime& runtime, QObject* parent = nullptr);
  // Stops the poll timer, closes the port.
  ~cComm() override;

  // Takes `oFrmTimer` as the poll timer: stops it, sets 50 ms, handles its
  // ticks from now on. The timer is started by a successful OpenComm.
  void InitObject(Timer& oFrmTimer);

  // `StopBit`: 0 one, 1 two. `Parity`: 0 none, 1 odd, 2 even; other values
  // keep the previous setting. Returns kOpened, kRefused, kAlreadyOpen or
  // kRateUnknown. After kRefused the poll timer is stopped; kAlreadyOpen and
  // kRateUnknown leave it as it was.
  OpenResult OpenComm(int32_t ComPort, int32_t Baudrate, int32_t StopBit, int32_t Parity);
  // Closes the port whether or not it is open. The poll timer keeps running,
  // so a frame in progress still ends.
  void CloseComm();
  // Asks the library to look for devices that came (RescanPorts), then
  // probes COM1 ... COM100 (open, then close each) and returns the ports that
  // opened, ascending, with the network ports among them unprobed
  // (SerialLibrary::IsNetworkPort). Take it only while no port is open here.
  int32_t GetComPortList(std::vector<int32_t>& outComPortList);

  bool PortOpen() const { return settings_.open; }
  // Writes the whole frame with a write timeout scaled to the rate, then
  // raises OnSend, whatever the outcome. Does not test PortOpen.
  void SendData(const ByteFrame& arrData);
  // The bytes collected since the last call (one byte, index 0 of the buffer,
  // when none were), and empties the collection.
  ByteFrame GetData();
  int32_t DataLen() const { return dataLen_; }

  const PortSettingsRecord& PortSettings() const { return settings_; }
  // The serial library's result of the last failed open or configure step
  // (kSioOk after a successful open); tells the operator why a port did not open.
  int LastSioError() const { return lastSioError_; }
  // Bytes that arrived while the buffer was full and were dropped.
  uint64_t DroppedBytes() const { return droppedBytes_; }

 signals:
  void OnComm();
  void OnSend(const ByteFrame& SendBytes);
  // The open port's line hung up (adapter unplugged, other side of a pty
  // closed). The port has been closed when this is raised; it can be opened
  // again once the device is back.
  void OnLineLost();

 private:
  bool ConfigComm();
  void OnPollTick();

  SerialLibrary& library_;
  Runtime& runtime_;
  QPointer<Timer> oTimer_;  // lent by the owner; it may go before this instance
  QMetaObject::Connection tickConnection_;

  std::array<uint8_t, kReadBufSize> readBuf_{};
  uint32_t lastRecvTick_ = 0;
  bool idle_ = true;
  std::vector<uint8_t> dataBuf_;
  int32_t dataLen_ = 0;
  PortSettingsRecord settings_;
  int lastSioError_ = kSioOk;
  uint64_t droppedBytes_ = 0;
};

}  // namespace kv27
