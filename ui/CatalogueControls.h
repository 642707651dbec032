#pragma once
// The catalogue names the window's controls by their object names; a name
// the window lacks would leave a button without its request, or a reply
// written to nothing. The window checks its catalogue once, when it is built,
// against its controls (WindowControls).
#include <QString>
#include <span>

#include "device/RequestCatalogue.h"
#include "ui/WindowControls.h"

namespace kv27 {

// The first fault of the rows against the window's `controls`: a button, a
// field a reply fills or a field a set button reads that is missing or of
// another kind than the row needs (a list for the list formats and rules, a
// text field for the others), or a setting name that Settings() lacks or
// that no set rule writes. Empty when there is none.
QString CatalogueFault(const WindowControls& controls, std::span<const ReadRequest> reads,
                       std::span<const WriteRequest> writes);

// Ends the program with the fault (qFatal, in every build type) when
// CatalogueFault finds one.
void RequireCatalogueControls(const WindowControls& controls, std::span<const ReadRequest> reads,
                              std::span<const WriteRequest> writes);

}  // namespace kv27
