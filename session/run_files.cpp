/*
 * Joins the temporary directory with two fixed names, so runs that share the directory meet the
 * same backup files.
 */
#include "session/run_files.h"

#include <string>

#include "backup/backup_file_names.h"
#include "platform/files.h"
#include "session/upgrade_app.h"

void MakeBackupFileNames(CUpgradeApp& app) {
    const std::string strDirectory = platform::GetTempPath();  // with its separator
    app.m_strCalFilePath = strDirectory + kCalibrationFileName;
    app.m_strXformFilePath = strDirectory + kTransformFileName;
}
