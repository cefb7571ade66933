#pragma once
// Showing a text file to the user in the desktop's own viewer.
#include <string>
#include <vector>

namespace platform {

// Starts the desktop's opener on the file, without a shell; false, with the
// reason in pstrWhy, when it could not be started or gave up at once (it
// found no viewer for the file). One that still runs after a moment is
// showing the file. A relative path is taken from the working directory.
// While a CTextViewerRecorder lives, the request is recorded instead.
bool OpenTextFileInViewer(const std::string& strPath, std::string* pstrWhy = nullptr);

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
    friend bool OpenTextFileInViewer(const std::string&, std::string*);

    CTextViewerRecorder* m_pPrevious;
    std::vector<std::string> m_vecPaths;
    bool m_bFail = false;
};

}  // namespace platform
