// Prints, as a Markdown table, what each of the main window's read and set
// buttons does: the catalogue's rows, with the setting, register and
// function each one asks for and the field its reply fills or its value
// comes from. docs/ARCHITECTURE.md holds this table; a test compares the two,
// so the page cannot drift from the catalogue.
#include <cstdio>
#include <string>

#include "device/RequestCatalogue.h"

namespace {

std::string Register(const kv27::RequestTarget& t) {
  char text[32];
  std::snprintf(text, sizeof text, t.perChannel ? "0x%04X + ch" : "0x%04X", t.baseRegister);
  return text;
}

std::string Code(std::string_view name) { return "`" + std::string(name) + "`"; }

}  // namespace

int main() {
  std::printf("| Button | Does | Setting | Register | Field |\n|---|---|---|---|---|\n");
  for (const kv27::ReadRequest& r : kv27::ReadRequests()) {
    std::printf("| %s | reads (%02X) | %s | %s | %s |\n", Code(r.button).c_str(),
                kv27::FunctionOf(r), Code(r.setting).c_str(), Register(kv27::TargetOf(r)).c_str(),
                Code(r.shown).c_str());
  }
  for (const kv27::WriteRequest& w : kv27::WriteRequests()) {
    const bool restart = w.setting.empty();
    std::printf("| %s | %s | %s | %s | %s |\n", Code(w.button).c_str(),
                restart ? "restarts the module (06)" : "writes (06)",
                restart ? "-" : Code(w.setting).c_str(), Register(kv27::TargetOf(w)).c_str(),
                w.source.empty() ? "-" : Code(w.source).c_str());
  }
  return 0;
}
