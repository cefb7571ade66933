#pragma once
// Decimal integers in the instrument's answers, read as "%d" reads them but
// without undefined results on overflow.

// Skips white space, takes an optional sign and the digits, and moves
// pszText past them. False, with pszText unchanged, when there are no digits
// or the value does not fit an int.
bool ReadDecimalInt(const char*& pszText, int& nValue);
