#pragma once
// Records that hold back what they write, so that each line is not a system
// call of its own (the wire transcript). What they hold is written out before
// the program asks a person anything, at the end of each step of an upgrade
// and of each wizard page, when the process exits and when a fatal signal
// (a crash, an abort) ends it. Only a kill that no process can catch
// (SIGKILL, the power going) loses what a record holds at that moment.
namespace platform {

class CHeldRecord {
public:
    virtual ~CHeldRecord() = default;
    // Writes out what is held with plain system calls only: it may run in a
    // signal handler, between any two of the record's own steps.
    virtual void WriteOut() noexcept = 0;
};

// While it is added, the record is written out at the points above. False
// when too many are held already: the record then writes each line at once.
bool AddHeldRecord(CHeldRecord* pRecord);
void RemoveHeldRecord(CHeldRecord* pRecord);

// A point where every held record is written out: before a question, at the
// end of a step.
void WriteOutHeldRecords() noexcept;

}  // namespace platform
