#pragma once
// The instrument's state as text, one fact a line, in a fixed order, so two
// snapshots compare line by line and a difference names what changed:
//   mode firmware
//   firmware 16.30 valid
//   matrix 2 <four integers>
//   item 12 <its data in hex>        (block items, by id)
//   record 17 <its data in hex>      (items kept apart from the blocks)
//   nvram 1000 <32 bytes in hex>     (every row that is not erased)
#include <string>
#include <vector>

#include "sim/state.h"

std::string SimSnapshotText(const SimState& state);
// The lines of a snapshot that start with the word (e.g. "item").
std::vector<std::string> SnapshotLines(const std::string& strSnapshot, const std::string& strWord);
