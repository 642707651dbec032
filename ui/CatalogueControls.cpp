/*
 * Checks that each row of the request catalogue fits the window: its button exists, its setting or
 * set rule is known, and its field is a control of the right kind. CatalogueFault returns the
 * first fault as text, read rows before write rows, and RequireCatalogueControls turns such a text
 * into a fatal end.
 */
#include "ui/CatalogueControls.h"

#include "device/ReplyDecoder.h"

namespace kv27 {

namespace {

// Passes the length along, since a string_view need not end in a null character.
QString Name(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// "" when the control is there with the kind wanted.
QString ControlFault(const WindowControls& controls, std::string_view button,
                     std::string_view field, bool list) {
  if (!controls.Button(button)) return QStringLiteral("%1: no such button").arg(Name(button));
  // A row without a field, such as a set button that takes no value from the window, needs only
  // its button.
  if (field.empty()) return {};
  const bool there = list ? controls.List(field) != nullptr : controls.Text(field) != nullptr;
  if (!there) {
    return QStringLiteral("%1: no %2 named %3")
        .arg(Name(button), list ? QStringLiteral("list") : QStringLiteral("text field"),
             Name(field));
  }
  return {};
}

}  // namespace

QString CatalogueFault(const WindowControls& controls, std::span<const ReadRequest> reads,
                       std::span<const WriteRequest> writes) {
  for (const ReadRequest& row : reads) {
    const SettingRow* setting = SettingOf(row);
    // Checked first, because the format read below comes from this row.
    if (!setting)
      return QStringLiteral("%1: no setting named %2").arg(Name(row.button), Name(row.setting));
    // Only the kByte4Selection format fills a list; the others fill a text field.
    const bool list = ReplyFormatOf(setting->format) == ReplyFormat::kByte4Selection;
    if (QString fault = ControlFault(controls, row.button, row.shown, list); !fault.isEmpty()) {
      return fault;
    }
  }
  for (const WriteRequest& row : writes) {
    const auto rule = RuleOf(row);
    if (!rule)
      return QStringLiteral("%1: no set rule for setting %2")
          .arg(Name(row.button), Name(row.setting));
    // For set buttons the rule decides instead: kListIndex reads its value from a list.
    const bool list = *rule == ValueRule::kListIndex;
    if (QString fault = ControlFault(controls, row.button, row.source, list); !fault.isEmpty()) {
      return fault;
    }
  }
  return {};
}

void RequireCatalogueControls(const WindowControls& controls, std::span<const ReadRequest> reads,
                              std::span<const WriteRequest> writes) {
  const QString fault = CatalogueFault(controls, reads, writes);
  if (!fault.isEmpty()) qFatal("main window catalogue: %s", qPrintable(fault));
}

}  // namespace kv27
