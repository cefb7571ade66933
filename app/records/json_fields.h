#pragma once
// Reading the flat JSON objects this program writes (a run's facts, a
// history record): no general parser, only what the writers put there.
#include <string>

// The value of a field of a flat JSON object: a string unescaped, a number
// or literal as written; empty for null or a field that is not there.
std::string JsonField(const std::string& strJson, const std::string& strName);
