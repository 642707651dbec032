#pragma once
// What the main window lends its tools (live trend, backup and restore,
// address scan): the port it has open, as a fast Modbus master, for as long
// as a tool works.
//
// A tool asks for a session when it starts working and drops it when it is
// done. While any session lives, the window's poll timer is paused (the
// master alone reads the port), its read and write buttons are disabled, the
// port cannot be closed from the window, and every frame the master sends
// or receives is logged in the monitor box like the window's own. Dropping
// the session gives the port back: the poll resumes and the buttons come
// back as they were. If the line is lost during a session, the window
// closes the port as it does for its own requests; the session's master
// reports kLineError for what was queued.
#include <QString>
#include <memory>

#include "device/LineSettings.h"
#include "master/ModbusMaster.h"
#include "master/ModuleClient.h"
#include "runtime/Runtime.h"
#include "ui/FilesFolder.h"
#include "ui/OperatorMessages.h"

namespace kv27 {

class ToolSession {
 public:
  // Ends the tool's work and gives the port back to the window.
  virtual ~ToolSession() = default;
  // The master on the window's open port, at its open line settings.
  virtual ModbusMaster& master() = 0;
  // The module at the station address of the window's 地址 field.
  virtual ModuleClient& client() = 0;
  virtual const LineFormat& line() const = 0;
  // "COM3 (/dev/ttyUSB0)": for the tool's own window and files.
  virtual QString portName() const = 0;
  // A network port (tcp://, mbtcp://): the line's rate and format are the
  // device server's, never sent over the network.
  virtual bool networkPort() const { return false; }
};

class ToolHost {
 public:
  virtual ~ToolHost() = default;
  // A session on the open port, or null after telling the operator why not
  // (no port open, the 地址 field refused, another tool working, a search
  // running). Only one session lives at a time.
  virtual std::unique_ptr<ToolSession> BeginToolWork() = 0;
  // True while a port is open (a tool without one says so and offers nothing).
  virtual bool ToolPortOpen() const = 0;
  // After the line was lost under a tool's work (the window closed the
  // port): opens the port the window had open again, at the same line
  // settings, the window as after "打开", without a message when it does
  // not open. True when a port is open (again, or by the operator since).
  // False, trying nothing, while a tool works or a search runs.
  virtual bool ReopenToolPort() = 0;
  virtual Runtime& ToolRuntime() = 0;
  // The seam for message boxes and file names, so that tests script them.
  virtual OperatorMessages& ToolMessages() = 0;
  // The folder the tools' file dialogs start in, remembered from the last
  // choice.
  virtual FilesFolder& ToolFilesFolder() = 0;
  // Puts `address` into the window's 地址 field (the address scan's choice).
  virtual void SetStationAddressField(int address) = 0;
};

}  // namespace kv27
