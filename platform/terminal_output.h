#pragma once
// The unattended run's words to the terminal go through here. A write that
// would block (a full pipe, a terminal stopped with Ctrl-S) or that fails (a
// pipe whose reader has gone, a closed descriptor, a terminal hung up) gives
// that stream up for the rest of the run: output never holds the upgrade up
// or ends it. A copy of every text, with a note where a stream was given
// up, can be kept for the run's log.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Writes the whole text now, or gives the stream up. A stream without a
// descriptor of its own (a memory stream) is written through stdio.
void WriteTerminal(std::FILE* pStream, std::string_view text);
// Whether the stream has been given up.
bool TerminalLost(std::FILE* pStream);
// From now on every text written is copied into the record.
void KeepTerminalRecord();
// Every text written since KeepTerminalRecord, with a note at each loss.
const std::string& TerminalRecord();
// One line for each stream given up: "standard output: Broken pipe".
const std::vector<std::string>& TerminalLosses();
// A standard stream the program was started without gets a descriptor that
// refuses writes: no file the program opens then takes its number, and what
// is written to the stream is given up as for a closed one.
void HoldClosedStandardStreams();
// Forgets the losses and the record, as at a program's start.
void ResetTerminalOutput();

}  // namespace platform
