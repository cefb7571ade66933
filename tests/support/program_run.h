#pragma once
// The built program run as a process with a folder of the test's own as its
// TMPDIR and a copy of the sample package there (the firmware file is opened
// exclusively, so runs in parallel need their own): what it wrote on its two
// streams and how it ended.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/descriptor_wait.h"
#include "support/scoped_folder.h"

extern char** environ;

namespace e2e {

struct ProgramResult {
    int nExitCode = -1;  // -1: it did not end by itself
    std::string strOut;
    std::string strErr;
    std::string strLog;  // the log the run named on its last line; empty: none
    // The certificate the run named on standard error, its line taken out;
    // empty: none.
    std::string strCertificate;
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the first strOld of a text file (a line of the package's
// setup.ini); false when the file does not have it.
inline bool ReplaceInFile(const std::filesystem::path& path, const std::string& strOld, const std::string& strNew) {
    std::string strText = ReadWholeFile(path);
    const size_t nAt = strText.find(strOld);
    if (nAt == std::string::npos) {
        return false;
    }
    strText.replace(nAt, strOld.size(), strNew);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << strText;
    return true;
}

// Cuts the package's firmware file down to its header, its first data
// records and its end record: still a whole image for the program's check
// and the instrument's, downloaded in a fraction of the time. For runs whose
// checks are about something other than the length of the download.
inline void ShortenFirmware(const std::filesystem::path& file, size_t nDataRecords = 128) {
    std::istringstream in(ReadWholeFile(file));
    std::string strKept;
    size_t nData = 0;
    for (std::string strLine; std::getline(in, strLine);) {
        const char chType = strLine.size() > 1 ? strLine[1] : '?';
        const bool bData = chType >= '1' && chType <= '3';
        // A count record would no longer match.
        if ((bData && nData++ >= nDataRecords) || chType == '5' || chType == '6') {
            continue;
        }
        strKept += strLine + "\n";
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << strKept;
}

class CProgramRun {
public:
    // Longer than any run of the tests takes, so a program that hangs fails
    // its test instead of holding up the others.
    static constexpr uint32_t kGiveUpMillis = 120000;

    CProgramRun() {
        if (!m_dir.empty()) {
            std::filesystem::copy(SONDREL_PACKAGE_DIR, m_dir / "package", std::filesystem::copy_options::recursive);
        }
    }
    CProgramRun(const CProgramRun&) = delete;
    CProgramRun& operator=(const CProgramRun&) = delete;

    // The package made for a run against an outside peer (a pseudo-terminal,
    // a network port): the sample's without its mark that its firmware is
    // for simulated instruments only.
    void UnmarkPackage() {
        const std::filesystem::path setup = PackageDir() / "setup.ini";
        std::ifstream in(setup, std::ios::binary);
        std::string strKept;
        for (std::string strLine; std::getline(in, strLine);) {
            if (strLine.rfind("Simulator Only=", 0) != 0) {
                strKept += strLine + "\n";
            }
        }
        in.close();
        std::ofstream(setup, std::ios::binary | std::ios::trunc) << strKept;
    }

    // Another build of the program (a copy in an installed layout, say).
    void SetProgram(const std::filesystem::path& program) { m_strProgram = program.string(); }
    // A variable of the program's environment, in place of the caller's.
    void SetEnv(const std::string& strName, const std::string& strValue) {
        m_vecEnv.push_back(strName + "=" + strValue);
    }

    // What the program's standard output is: a file the run reads back, or
    // closed, or a pipe whose reader has gone.
    enum class Output { File, Closed, ReaderGone };
    void SetOutput(Output eOutput) { m_eOutput = eOutput; }
    // The logs the runs kept, oldest first.
    std::vector<std::filesystem::path> Logs() const {
        std::vector<std::filesystem::path> vecLogs;
        const std::filesystem::path folder = m_dir / "state" / "sondrel" / "logs";
        if (std::filesystem::is_directory(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                if (entry.path().extension() == ".log") {
                    vecLogs.push_back(entry.path());
                }
            }
        }
        std::sort(vecLogs.begin(), vecLogs.end());
        return vecLogs;
    }

    // The program's TMPDIR, where its backup files go.
    const std::filesystem::path& Dir() const { return m_dir; }
    std::filesystem::path PackageDir() const { return m_dir / "package"; }
    // The program's data home, where its archive goes.
    std::filesystem::path DataHome() const { return m_dir / "data"; }

    ProgramResult Run(const std::vector<std::string>& vecArgs) {
        ProgramResult result;
        const std::filesystem::path out = m_dir / "stdout.txt";
        const std::filesystem::path err = m_dir / "stderr.txt";
        std::vector<std::string> vecArgv{m_strProgram};
        vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
        std::vector<char*> vecArgPointers;
        for (std::string& str : vecArgv) {
            vecArgPointers.push_back(str.data());
        }
        vecArgPointers.push_back(nullptr);
        // The caller's environment without a display, with the test's TMPDIR
        // and archive.
        std::vector<std::string> vecEnv = m_vecEnv;
        vecEnv.push_back("TMPDIR=" + m_dir.string());
        vecEnv.push_back("XDG_DATA_HOME=" + DataHome().string());
        vecEnv.push_back("XDG_STATE_HOME=" + (m_dir / "state").string());
        const auto Replaced = [&vecEnv](const std::string& strVar) {
            for (const std::string& strOwn : vecEnv) {
                if (strVar.compare(0, strOwn.find('=') + 1, strOwn, 0, strOwn.find('=') + 1) == 0) {
                    return true;
                }
            }
            return false;
        };
        for (char** ppsz = environ; *ppsz; ++ppsz) {
            const std::string strVar = *ppsz;
            if (!Replaced(strVar) && strVar.rfind("DISPLAY=", 0) != 0 && strVar.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
                strVar.rfind("QT_QPA_PLATFORM=", 0) != 0) {
                vecEnv.push_back(strVar);
            }
        }
        std::vector<char*> vecEnvPointers;
        for (std::string& str : vecEnv) {
            vecEnvPointers.push_back(str.data());
        }
        vecEnvPointers.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        int anPipe[2] = {-1, -1};
        switch (m_eOutput) {
            case Output::File:
                ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                                   0600);
                break;
            case Output::Closed: ::posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO); break;
            case Output::ReaderGone:
                if (::pipe2(anPipe, O_CLOEXEC) == 0) {
                    ::close(anPipe[0]);
                    ::posix_spawn_file_actions_adddup2(&actions, anPipe[1], STDOUT_FILENO);
                }
                break;
        }
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t nPid = -1;
        const int nSpawn =
            ::posix_spawn(&nPid, vecArgPointers[0], &actions, nullptr, vecArgPointers.data(), vecEnvPointers.data());
        ::posix_spawn_file_actions_destroy(&actions);
        if (anPipe[1] >= 0) {
            ::close(anPipe[1]);
        }
        if (nSpawn != 0) {
            result.strErr = "cannot start " + vecArgv[0];
            return result;
        }
        const int nStatus = WaitForExit(nPid);
        if (nStatus != -1 && WIFEXITED(nStatus)) {
            result.nExitCode = WEXITSTATUS(nStatus);
        }
        result.strOut = m_eOutput == Output::File ? ReadWholeFile(out) : std::string();
        // The run's last line names its log; the report is what precedes it.
        const std::string strLogMark = "* log: ";
        const size_t nLogLine = result.strOut.rfind(strLogMark);
        if (nLogLine != std::string::npos && result.strOut.ends_with("\n") &&
            (nLogLine == 0 || result.strOut[nLogLine - 1] == '\n')) {
            result.strLog = result.strOut.substr(nLogLine + strLogMark.size());
            result.strLog.pop_back();
            result.strOut.erase(nLogLine);
        }
        result.strErr = ReadWholeFile(err);
        const std::string strCertificateMark = "* certificate: ";
        const size_t nCertificateLine = result.strErr.rfind(strCertificateMark);
        if (nCertificateLine != std::string::npos &&
            (nCertificateLine == 0 || result.strErr[nCertificateLine - 1] == '\n')) {
            const size_t nEnd = result.strErr.find('\n', nCertificateLine);
            const size_t nPathAt = nCertificateLine + strCertificateMark.size();
            result.strCertificate = result.strErr.substr(nPathAt, nEnd - nPathAt);
            result.strErr.erase(nCertificateLine,
                                nEnd == std::string::npos ? std::string::npos : nEnd + 1 - nCertificateLine);
        }
        return result;
    }

private:
    // Its wait status; -1 once it was killed for running past kGiveUpMillis.
    static int WaitForExit(pid_t nPid) {
        int nStatus = 0;
        const int nProcess = test_support::OpenProcessDescriptor(nPid);
        if (nProcess >= 0) {
            const bool bEnded = test_support::WaitReadable(nProcess, static_cast<int>(kGiveUpMillis));
            ::close(nProcess);
            if (bEnded) {
                ::waitpid(nPid, &nStatus, 0);
                return nStatus;
            }
        } else {
            platform::CRealClock clock;
            const uint32_t nStart = clock.GetTickCount();
            for (;;) {
                const pid_t nEnded = ::waitpid(nPid, &nStatus, WNOHANG);
                if (nEnded == nPid) {
                    return nStatus;
                }
                if (nEnded < 0 || clock.GetTickCount() - nStart > kGiveUpMillis) {
                    break;
                }
                clock.Sleep(5);
            }
        }
        ::kill(nPid, SIGKILL);
        ::waitpid(nPid, &nStatus, 0);
        return -1;
    }

    CScopedFolder m_folder{"program"};
    const std::filesystem::path m_dir{m_folder.Path()};
    std::string m_strProgram = SONDREL_PROGRAM;
    std::vector<std::string> m_vecEnv;
    Output m_eOutput = Output::File;
};

}  // namespace e2e
