/*
 * Appends two skip states to a window's state property over Qt's own xcb connection. It returns
 * false, leaving the property alone, if the platform is not xcb or an atom cannot be had.
 */
#include "app/TaskbarHint.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <cstring>

namespace kv27 {

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE here means that the
  // request failed.
  const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

bool KeepOutOfTaskbar(QWidget* window) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return false;
  xcb_connection_t* connection = x11->connection();
  // winId() creates the native window if needed, so this works before the first show.
  const auto id = xcb_window_t(window->winId());
  const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
  const std::array<xcb_atom_t, 2> skip = {Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                          Atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  if (state == XCB_ATOM_NONE || skip[0] == XCB_ATOM_NONE || skip[1] == XCB_ATOM_NONE) return false;
  // Appended, so states the toolkit set already stay; the toolkit in turn
  // keeps what it finds when it maps the window.
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32,
                      uint32_t(skip.size()), skip.data());
  // Sends the buffered request now; true does not mean that the server has accepted it.
  xcb_flush(connection);
  return true;
}

}  // namespace kv27
