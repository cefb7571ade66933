#pragma once
// One line of a Motorola S-record file as the boot code takes it: a binary
// packet of 0x7F, the record type, the byte count c, the c - 1 address and
// data bytes, and the one's complement of the 8-bit sum of the count and
// those bytes. The packet's checksum is computed from the bytes; the record's
// own checksum pair is read only by the file check.
#include <cstddef>
#include <cstdint>
#include <string_view>

class CBackupFile;

inline constexpr uint8_t kPacketStart = 0x7F;
// The record line buffer: a line with its line end must fit, NUL included.
inline constexpr size_t kRecordLineSize = 160;
inline constexpr size_t kPacketBufferSize = 256;
// The direct port takes at most this many bytes in one write.
inline constexpr size_t kMaxPacketWrite = 127;

// The packet's length c + 3, or 0 when the text is not an S-record: it does
// not begin with "S" and a hexadecimal type digit, its count is 0, a pair
// up to the last data byte is missing or not hexadecimal, or the packet
// would not fit nSize bytes. Nothing after the last data byte is read.
size_t BuildSRecordPacket(std::string_view line, uint8_t* pPacket, size_t nSize);

// The record's own checksum, the pair after its last data byte; -1 when the
// count or that pair is missing or not hexadecimal.
int RecordChecksum(std::string_view line);

// The boot code's download ends at the first record of one of these types.
inline bool IsEndRecordType(uint8_t nType) { return nType == 5 || nType == 8 || nType == 9; }

// Reads the next line of a firmware file, line end included. False when the
// line does not fit the buffer: what was read is not a whole record.
bool ReadRecordLine(CBackupFile& file, char* pszLine, size_t nSize);
