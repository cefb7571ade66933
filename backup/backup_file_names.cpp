/*
 * Sets the application's two backup paths, both in the temporary directory; no file is opened or
 * created here.
 */
#include "backup/backup_file_names.h"

#include <string>

#include "app/upgrade_app.h"
#include "platform/files.h"

void MakeBackupFileNames(CUpgradeApp& app) {
    const std::string strDirectory = platform::GetTempPath();  // with its separator
    app.m_strCalFilePath = strDirectory + kCalibrationFileName;
    app.m_strXformFilePath = strDirectory + kTransformFileName;
}
