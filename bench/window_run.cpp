/*
 * Runs the whole upgrade inside the benchmark's own process with a real Qt window, and adds its
 * wall time and processor share to the table. RunWindowUpgrade gives the run folders of its own
 * through the environment, prepares the simulator, then hands RunProgram a factory for the
 * presenter. That presenter passes window events to the Qt side first and to the unattended walk
 * second, while waits and message boxes go to the walk alone. The verdict returns through a flag
 * the presenter sets in its destructor, so it can be read only once RunProgram has returned.
 */
#include "window_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/batch/batch_presenter.h"
#include "app/command_line.h"
#include "app/program.h"
#include "platform/child_process.h"
#include "platform/toolkit/qt/qt_presenter.h"

namespace bench {

namespace {

// The walk, its options and the port map must all use the same name, or the walk's port and the
// mapped one would differ.
constexpr const char* kComName = "COM1";

// The window as the program shows it; the walk and the answers are the
// unattended run's. A box is answered without being shown: a person's
// reading costs the program nothing.
class CDrivenWindow final : public platform::CPresenter {
public:
    // The walk's end is told to bFinished when the program lets the window go.
    CDrivenWindow(const ProgramOptions& options, std::FILE* pReport, bool& bFinished)
        : m_walk(options, kComName, pReport, pReport, {}), m_scope(*this), m_bFinished(bFinished) {}
    // A finished walk is not enough: its outcome must still be Running, so a walk that ended with
    // any other outcome counts as failed. The referenced flag has to outlive this object.
    ~CDrivenWindow() override {
        m_bFinished = m_walk.Finished() && m_walk.GetOutcome() == CBatchPresenter::Outcome::Running;
    }

    void OnWindowCreated(platform::CWindow& window) override { m_window.OnWindowCreated(window); }
    void OnWindowDestroyed(platform::CWindow& window) override { m_window.OnWindowDestroyed(window); }
    // The window is updated before the walk hears of the change, so whatever the walk does in
    // response meets a window that is already current.
    void OnChanged(platform::CWindow& window, platform::Change what) override {
        m_window.OnChanged(window, what);
        m_walk.OnChanged(window, what);
    }
    void OnPageShown(platform::CPropertySheet& sheet, platform::CPropertyPage& page) override {
        m_window.OnPageShown(sheet, page);
        m_walk.OnPageShown(sheet, page);
    }
    void OnFocusChanged(platform::CWindow* pWindow) override { m_window.OnFocusChanged(pWindow); }
    void OnCursorChanged(platform::Cursor cursor) override { m_window.OnCursorChanged(cursor); }
    void OnModalLoopStarted(platform::CModalLoop& loop) override {
        m_window.OnModalLoopStarted(loop);
        m_walk.OnModalLoopStarted(loop);
    }
    void OnModalLoopEnded(platform::CModalLoop& loop) override { m_window.OnModalLoopEnded(loop); }
    // The walk acts, or waits on the program's clock, whose idle is the
    // window's own.
    void WaitForInput(platform::CModalLoop& loop) override { m_walk.WaitForInput(loop); }
    platform::BoxAnswer ShowMessageBox(const platform::MessageBoxRequest& request) override {
        return m_walk.ShowMessageBox(request);
    }

private:
    // Declaration order matters: the scope is built last and released first, so it holds this
    // presenter only while both the window and the walk exist.
    platform::CQtPresenter m_window;
    CBatchPresenter m_walk;
    platform::CPresenterScope m_scope;
    bool& m_bFinished;
};

// Overwrites an existing value, and the setting stays in this process for later runs.
void SetEnv(const char* pszName, const std::string& strValue) { ::setenv(pszName, strValue.c_str(), 1); }

}  // namespace

// Every backend other than BuiltIn is run over RFC 2217, so the caller has to turn Adapter away
// first.
bool RunWindowUpgrade(Backend eBackend, uint32_t nRate, CTable& table) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    // Taken before the run points TMPDIR into its own folder.
    static const std::filesystem::path s_temp = std::filesystem::temp_directory_path();
    const std::filesystem::path root =
        s_temp / ("sondrel_window_bench_" + std::string(eBackend == Backend::BuiltIn ? "builtin_" : "rfc2217_") +
                  std::to_string(nRate));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "tmp");
    SetEnv("TMPDIR", (root / "tmp").string());
    SetEnv("XDG_DATA_HOME", (root / "data").string());
    SetEnv("XDG_STATE_HOME", (root / "state").string());
    SetEnv("XDG_RUNTIME_DIR", (root / "runtime").string());
    std::filesystem::create_directories(root / "runtime");
    // Owner-only access (0700) is what the XDG convention demands of a runtime directory.
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);

    const std::string strRate = std::to_string(nRate);
    std::vector<std::string> vecArgs = {"--dir", PackageDir()};
    // Declared outside the branch so that the helper object lives through the whole run.
    CHelperProcess sim;
    if (eBackend == Backend::BuiltIn) {
        vecArgs.push_back("--simulate=stalwart-16.05?baud=" + strRate);
    } else {
        std::string strLine;
        std::string strProblem;
        if (!sim.Start({SONDREL_SIM_PROGRAM, "--listen", "127.0.0.1:0", "--profile", "stalwart-16.05", "--set",
                        "baud=" + strRate},
                       strProblem) ||
            !sim.ReadLine(strLine, 10000) || strLine.rfind("listening on ", 0) != 0) {
            std::fprintf(stderr, "upgrade_bench: sondrel-sim did not start\n");
            return false;
        }
        const std::string strMap = (root / "ports.map").string();
        // The temporary stream closes at the end of this statement, so the map is completely
        // written before the program reads it. The 13 characters skipped are "listening on ",
        // which leaves host and port.
        std::ofstream(strMap) << kComName << " = rfc2217://" << strLine.substr(13) << "\n";
        vecArgs.insert(vecArgs.end(), {"--port-map", strMap});
    }
    ProgramOptions options;
    options.strPort = kComName;
    options.nBaudRate = static_cast<int32_t>(nRate);

    const std::string strReport = (root / "report.txt").string();
    std::FILE* pReport = std::fopen(strReport.c_str(), "w");
    if (!pReport) {
        return false;
    }
    // Starts false, so a run that never creates the presenter is reported as unfinished.
    bool bFinished = false;
    const double dCpuStart = platform::ProcessCpuSeconds();
    const double dStarted = WallSeconds();
    const int nExit = RunProgram(vecArgs, [&](platform::CRealClock&, std::string&) {
        return std::unique_ptr<platform::CPresenter>(std::make_unique<CDrivenWindow>(options, pReport, bFinished));
    });
    const double dRun = WallSeconds() - dStarted;
    const double dCpu = platform::ProcessCpuSeconds() - dCpuStart;
    // Closed after the walk has stopped using it and before the failure path reads it back, since
    // buffered text would otherwise be missing.
    std::fclose(pReport);
    const std::string strSetup = std::string("window, ") + BackendName(eBackend) + " " + strRate;
    if (nExit != 0 || !bFinished) {
        std::fprintf(stderr, "upgrade_bench: the window's run did not finish (exit code %d); its report:\n", nExit);
        std::ifstream in(strReport);
        std::string strLine;
        while (std::getline(in, strLine)) {
            std::fprintf(stderr, "  %s\n", strLine.c_str());
        }
        return false;
    }
    table.Add({strSetup, "whole upgrade", Fixed(dRun, 2), "", "", "", ""});
    // For example, 1.5 s of processor time in a 60 s run gives 2.50.
    table.Add({strSetup, "program's CPU, % of a core", Fixed(100.0 * dCpu / dRun, 2), "", "", "", ""});
    // Reached only on success; after a failed run the folder stays until the next run with the
    // same backend and rate.
    std::filesystem::remove_all(root);
    return true;
}

}  // namespace bench
