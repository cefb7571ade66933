// The system configuration read against an instrument that answers with the
// fuzz input: the pieces between 0x1E bytes are its wake-up answer and then
// one answer to each write of the program. On virtual time, on a scripted
// line bound to COM1, with the package's setup and the backup files in a
// folder of the run's own. The port is closed on every way out, and a read
// that lets a running instrument's upgrade go on has kept its matrix.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "session/upgrade_app.h"
#include "fuzz/fuzz_support.h"
#include "backup/backup_file_names.h"
#include "session/run_files.h"
#include "identify/system_configuration.h"
#include "platform/clock.h"
#include "platform/ports/port_map.h"
#include "platform/process.h"
#include "platform/testing/scripted_line.h"
#include "platform/testing/scripted_user.h"
#include "platform/toolkit/message_queue.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/resources.h"
#include "platform/toolkit/timers.h"
#include "support/env_scope.h"
#include "ui/ui_resources.h"

namespace {

constexpr const char* kPortName = "COM1";

struct Folders {
    std::filesystem::path tmpDir = fuzz::RunFolder() / "tmp";
    std::filesystem::path dataDir = fuzz::RunFolder() / "data";
};

const Folders& RunFolders() {
    static const Folders folders = [] {
        Folders made;
        std::filesystem::create_directories(made.tmpDir);
        std::filesystem::copy(
            SONDREL_PACKAGE_DIR, fuzz::RunFolder() / "package",
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        platform::SetResources(&UiResources());
        return made;
    }();
    return folders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const Folders& folders = RunFolders();
    const CEnvScope tmp("TMPDIR", folders.tmpDir.string());
    const CEnvScope data("XDG_DATA_HOME", folders.dataDir.string());
    // The program reads its package from the working directory; the
    // fuzzer's own paths are relative to the one it started in.
    const std::filesystem::path startDir = std::filesystem::current_path();
    std::filesystem::current_path(fuzz::RunFolder() / "package");
    std::vector<std::string> vecAnswers = fuzz::SplitInput(pData, nSize, '\x1E');

    platform::CVirtualClock clock;
    // Most inputs end in silences: each time-out in one step.
    clock.SetLeapsToLimits(true);
    const platform::CClockScope clockScope(clock);
    platform::CScriptedLine line(clock);
    line.BindAs(kPortName);
    line.ArriveInMillis(350, vecAnswers.front());
    size_t nNext = 1;
    line.SetResponder([&](platform::CScriptedLine& scripted, const platform::CScriptedLine::WriteRecord&) {
        if (nNext < vecAnswers.size()) {
            scripted.ArriveInMillis(5, vecAnswers[nNext++]);
        }
    });
    {
        platform::CScriptedUser user;
        platform::CExitRecorder exit([](uint32_t) { platform::CModalLoop::EndAll(-1); });
        CUpgradeApp app;
        app.ReadConfiguration();
        app.m_strPortName = kPortName;
        app.m_nBaudRate = 9600;
        app.m_nParity = platform::NOPARITY;
        app.m_nStopBits = platform::ONESTOPBIT;
        app.m_strVersion = "16.30";
        app.m_nCommTimeout = 2000;
        MakeBackupFileNames(app);

        CSerial& serial = app.m_serial;
        serial.SetPortName(app.m_strPortName);
        serial.SetBaudRate(9600);
        serial.SetParity(platform::NOPARITY);
        serial.SetDataBits(8);
        serial.SetStopBits(platform::ONESTOPBIT);
        fuzz::Require(serial.Open() == 1);
        CSystemConfiguration configuration(app, {});
        const std::string strMessage = configuration.GetSystemConfiguration();
        fuzz::Require(!line.IsOpen());
        // A running instrument may be upgraded only once its matrix is kept.
        fuzz::Require(!strMessage.empty() || app.m_bInBootCode || std::filesystem::exists(app.m_strXformFilePath));
    }
    platform::ThreadTimers().Clear();
    platform::ThreadQueue().Clear();
    platform::CPortMap::Instance().Unbind(kPortName);
    // The next input starts without this one's backup files and archive;
    // the temporary folder itself stays, as it would on a machine.
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folders.tmpDir)) {
        std::filesystem::remove_all(entry.path());
    }
    std::filesystem::remove_all(folders.dataDir);
    std::filesystem::current_path(startDir);
    return 0;
}
