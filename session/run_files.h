#pragma once
// Where this run keeps its two backup files: the shared temporary directory.

class CUpgradeApp;

// Sets m_strCalFilePath and m_strXformFilePath.
void MakeBackupFileNames(CUpgradeApp& app);
