#pragma once
// Why a run did not complete, in a line: what a fleet's summary and a run's
// JSON give beside the outcome, which says only how it ended.
#include <string>

// The longest reason, in characters on the screen.
constexpr size_t kReasonWidth = 100;

// The message's lines that are not blank, trimmed, joined by " / ", cut to
// kReasonWidth with "..." at the end when they are longer.
std::string ReasonLine(const std::string& strMessage);
