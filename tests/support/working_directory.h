#pragma once
// Works in a folder for a test's scope and goes back to where the test was.
#include <filesystem>

class CScopedWorkingDirectory {
public:
    explicit CScopedWorkingDirectory(const std::filesystem::path& path) : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~CScopedWorkingDirectory() {
        std::error_code error;
        std::filesystem::current_path(m_previous, error);
    }
    CScopedWorkingDirectory(const CScopedWorkingDirectory&) = delete;
    CScopedWorkingDirectory& operator=(const CScopedWorkingDirectory&) = delete;

private:
    std::filesystem::path m_previous;
};
