#pragma once
// Showing a text file to the user in the desktop's own viewer.
#include <string>
#include <vector>

namespace platform {

// Starts the desktop's opener on the file, without a shell, and returns at
// once; false when it could not be started. A relative path is taken from the
// working directory. While a CTextViewerRecorder lives, the request is
// recorded instead.
bool OpenTextFileInViewer(const std::string& strPath);

class CTextViewerRecorder {
public:
    CTextViewerRecorder();
    ~CTextViewerRecorder();
    CTextViewerRecorder(const CTextViewerRecorder&) = delete;
    CTextViewerRecorder& operator=(const CTextViewerRecorder&) = delete;

    const std::vector<std::string>& Paths() const { return m_vecPaths; }
    // Requests are recorded and then fail, as on a desktop without an opener.
    void FailRequests() { m_bFail = true; }

private:
    friend bool OpenTextFileInViewer(const std::string&);

    CTextViewerRecorder* m_pPrevious;
    std::vector<std::string> m_vecPaths;
    bool m_bFail = false;
};

}  // namespace platform
