#pragma once
// The instrument's whole state as text and back, so that it outlives the
// process that held it (a test's child that ends without unwinding): the
// snapshot's lines (snapshot_text.h), then what they leave out of the
// received image, then "end", so a text cut short is told from a whole one.
//   image-header <its S0 text in hex>
//   image-last <type> <address in hex>
//   flash <address in hex> <a run of the image's bytes in hex>
//   end
// A state read back from its text equals the state.
#include <optional>
#include <string>

#include "sim/state.h"

std::string SimStateText(const SimState& state);
// The state a text of SimStateText stands for; nothing, and the first line
// that is wrong in strError, for any other text.
std::optional<SimState> ParseSimStateText(const std::string& strText, std::string& strError);
