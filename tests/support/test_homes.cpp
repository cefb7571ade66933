// What the program keeps for good, records of its runs and the user's
// settings go to the build tree while tests run, never to the home of
// whoever runs them. The temporary directory is the test program's own:
// the backup files and their lock of a run there cannot meet those of the
// program or a benchmark running from the same tree in /tmp. Set before any
// test, and inherited by the programs that tests start.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class CTestHomes {
public:
    CTestHomes() {
        ::setenv("XDG_DATA_HOME", SONDREL_TEST_HOME "/data", 1);
        ::setenv("XDG_STATE_HOME", SONDREL_TEST_HOME "/state", 1);
        ::setenv("XDG_CONFIG_HOME", SONDREL_TEST_HOME "/config", 1);
        // A death test run again in a process of its own keeps its parent's.
        const char* pszTemp = ::getenv("TMPDIR");
        if (pszTemp && std::string(pszTemp).rfind(SONDREL_TEST_HOME "/tmp/", 0) == 0) {
            return;
        }
        std::error_code error;
        std::filesystem::create_directories(SONDREL_TEST_HOME "/tmp", error);
        std::string strTemplate = SONDREL_TEST_HOME "/tmp/run-XXXXXX";
        if (::mkdtemp(strTemplate.data())) {
            m_strTemp = strTemplate;
            ::setenv("TMPDIR", m_strTemp.c_str(), 1);
        }
    }
    // Only by the process that made it: a death test's child ends through
    // here too.
    ~CTestHomes() {
        if (!m_strTemp.empty() && ::getpid() == m_nOwner) {
            std::error_code error;
            std::filesystem::remove_all(m_strTemp, error);
        }
    }
    CTestHomes(const CTestHomes&) = delete;
    CTestHomes& operator=(const CTestHomes&) = delete;

private:
    std::string m_strTemp;
    pid_t m_nOwner = ::getpid();
};

const CTestHomes g_homes;

}  // namespace
