/*
 * Ties the names of the window's controls to typed struct members through one table, kEntries,
 * which both the search at start and the later lookups walk. FindWindowControls goes through the
 * table, looks up each name among the widgets under the given area and stores the pointer in its
 * member. Button, Text, List and Named then go from a name to the pointer stored there, so they
 * give null on a struct that has not been filled. The widgets stay owned by their Qt parents; the
 * struct only borrows them.
 */
#include "ui/WindowControls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <iterator>
#include <string>
#include <type_traits>
#include <variant>

namespace kv27 {

namespace {

// A pointer to member says which field of WindowControls is meant without needing an object, so
// one constant table serves every instance.
template <class T>
using Member = T* WindowControls::*;

struct Entry {
  std::string_view name;
  // The alternative held records the control's kind. A member of a new widget class needs its
  // class added here before its entry compiles.
  std::variant<Member<QLabel>, Member<QPushButton>, Member<QPlainTextEdit>, Member<QComboBox>,
               Member<QLineEdit>>
      member;
};

// Each member once, under its own name: the name is the member's, spelled by
// the preprocessor, so the two cannot differ. In the struct's order.
// clang-format off
#define KV27_CONTROL(name) Entry{#name, &WindowControls::name}
const Entry kEntries[] = {
    KV27_CONTROL(Label5), KV27_CONTROL(Command38), KV27_CONTROL(txtMonitor),
    KV27_CONTROL(Command23), KV27_CONTROL(MAV),
    KV27_CONTROL(ComboPort), KV27_CONTROL(Combt), KV27_CONTROL(StopBit), KV27_CONTROL(Parity),
    KV27_CONTROL(cmdClosePort), KV27_CONTROL(cmdOpenPort), KV27_CONTROL(Command1),
    KV27_CONTROL(CHx), KV27_CONTROL(Slaveaddr),
    KV27_CONTROL(CH_data), KV27_CONTROL(Command8), KV27_CONTROL(random_ID), KV27_CONTROL(Command29),
    KV27_CONTROL(Conversion_data), KV27_CONTROL(Command9),
    KV27_CONTROL(Command21), KV27_CONTROL(fhGPRSaddr), KV27_CONTROL(Command20),
    KV27_CONTROL(Command3), KV27_CONTROL(Fullset), KV27_CONTROL(Command2), KV27_CONTROL(Command24),
    KV27_CONTROL(device_Temp), KV27_CONTROL(Command37),
    KV27_CONTROL(Command11), KV27_CONTROL(Conversion_H), KV27_CONTROL(Command10),
    KV27_CONTROL(Command13), KV27_CONTROL(Conversion_L), KV27_CONTROL(Command12),
    KV27_CONTROL(Command64), KV27_CONTROL(usart_stop), KV27_CONTROL(Command65),
    KV27_CONTROL(Command60), KV27_CONTROL(usart_PS), KV27_CONTROL(Command55),
    KV27_CONTROL(Command31), KV27_CONTROL(IN_Type), KV27_CONTROL(Command30),
    KV27_CONTROL(Command6), KV27_CONTROL(bt), KV27_CONTROL(Command7),
    KV27_CONTROL(CH_data16Bit), KV27_CONTROL(Command32),
    KV27_CONTROL(CH_data16BitX2), KV27_CONTROL(Command39),
    KV27_CONTROL(CH_data16BitSU), KV27_CONTROL(Command40),
};
#undef KV27_CONTROL
// clang-format on
// A member added to the struct has its entry here, or this fails to build.
static_assert(sizeof(WindowControls) == std::size(kEntries) * sizeof(QWidget*));

// The kind must match the member's declared type exactly: "bt" is held as a QComboBox member, so
// asking for it as a QLineEdit gives nullptr, even though the name is found.
template <class T>
T* Find(const WindowControls& controls, std::string_view name) {
  for (const Entry& e : kEntries) {
    if (e.name != name) continue;
    const auto* member = std::get_if<Member<T>>(&e.member);
    return member ? controls.**member : nullptr;
  }
  return nullptr;
}

}  // namespace

QPushButton* WindowControls::Button(std::string_view name) const {
  return Find<QPushButton>(*this, name);
}
QLineEdit* WindowControls::Text(std::string_view name) const {
  return Find<QLineEdit>(*this, name);
}
QComboBox* WindowControls::List(std::string_view name) const {
  return Find<QComboBox>(*this, name);
}

QWidget* WindowControls::Named(std::string_view name) const {
  for (const Entry& e : kEntries) {
    if (e.name != name) continue;
    // The return type is spelled out because std::visit needs one common type, while each
    // alternative yields a different pointer class.
    return std::visit([this](auto member) -> QWidget* { return this->*member; }, e.member);
  }
  return nullptr;
}

Result<WindowControls> FindWindowControls(const QWidget& area) {
  WindowControls controls;
  for (const Entry& e : kEntries) {
    const std::string name(e.name);
    // Searched as plain QWidget and through all levels, so controls inside group boxes are found
    // and one of the wrong class is reported as such, not as missing.
    const QList<QWidget*> found = area.findChildren<QWidget*>(QString::fromStdString(name));
    if (found.isEmpty()) return Problem{"no control named " + name};
    // Two of one name: the catalogue's names and the operator's view would
    // each take one, and not always the same.
    if (found.size() > 1) return Problem{std::to_string(found.size()) + " controls named " + name};
    const std::string problem = std::visit(
        [&](auto member) -> std::string {
          using T = std::remove_pointer_t<std::remove_reference_t<decltype(controls.*member)>>;
          // qobject_cast gives null for an unrelated class and accepts a subclass of T.
          controls.*member = qobject_cast<T*>(found.front());
          if (controls.*member) return {};
          // Both as Qt names the classes: "Fullset is a QComboBox, not a QLineEdit".
          return name + " is a " + found.front()->metaObject()->className() + ", not a " +
                 T::staticMetaObject.className();
        },
        e.member);
    // The first problem in table order ends the search, and the partly filled struct is dropped.
    if (!problem.empty()) return Problem{problem};
  }
  return controls;
}

// qFatal does not return, so value() is reached only with a complete set.
WindowControls RequireWindowControls(const QWidget& area) {
  Result<WindowControls> controls = FindWindowControls(area);
  if (!controls) qFatal("main window controls: %s", controls.text().c_str());
  return std::move(controls).value();
}

}  // namespace kv27
