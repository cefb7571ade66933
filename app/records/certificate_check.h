#pragma once
// A certificate written again from the archive, and one checked against it.
#include <string>

// `sondrel --report ID`: the certificate of every run whose facts the
// archive entry keeps, written again; the log named in them is checked when
// it is still there. An exit code.
int ReportCertificate(const std::string& strArchiveId);
// `sondrel --check-report FILE`: 0 when the certificate is as it was
// written (its facts, their hash and the rest of the page, and the facts the
// archive keeps of its run), 1 when anything of it was changed or cannot be
// checked.
int CheckCertificate(const std::string& strPath);
