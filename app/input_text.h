#pragma once
// Text taken from a file or a command line, shown in a message: control
// characters as '?', and cut with "..." where it would run past a readable
// length, never inside a UTF-8 sequence.
#include <cstddef>
#include <string>

inline constexpr size_t kInputTextLength = 80;

std::string InputForMessage(const std::string& strText, size_t nMaxLength = kInputTextLength);
