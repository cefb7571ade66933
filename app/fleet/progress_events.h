#pragma once
// What a fleet's run tells its parent while it goes, one JSON object a line
// on standard error (--progress-json): the parent's live view reads these,
// never the words a person reads. Other lines on the stream are not events.
//
//     {"event": "phase", "name": "progress"}            a page or dialog shown
//     {"event": "step", "text": "connected on ..."}     a status line of the run's own
//     {"event": "percent", "percent": 52}               the progress bar
//     {"event": "box", "text": ..., "icon": "error"}    a message box
//     {"event": "answer", "answer": "Yes", "why": ...}  a question answered
//     {"event": "said", "text": ...}                    why the run stops
//     {"event": "end", "exit_code": 0, "log": ...}      the run is over
#include <cstddef>
#include <optional>
#include <string>

enum class ProgressKind { Phase, Step, Percent, Box, Answer, Said, End };

struct ProgressEvent {
    ProgressKind eKind = ProgressKind::Step;
    // The name, text, answer or log, as the kind has it.
    std::string strText;
    // The box's icon word, the answer's reason.
    std::string strDetail;
    // The percent, the exit code.
    int nNumber = 0;

    bool operator==(const ProgressEvent&) const = default;
};

// The event's line, without its newline.
std::string FormatProgressEvent(const ProgressEvent& event);
// The event of a line; nothing for a line that is not one.
std::optional<ProgressEvent> ParseProgressEvent(const std::string& strLine);

// A line longer than this is no event, and is not held.
inline constexpr size_t kMaxProgressLine = 64 * 1024;

// A child's stream cut into lines as it arrives, holding at most one line of
// nMax bytes: the rest of a longer one is dropped as it comes, unseen.
class CBoundedLines {
public:
    explicit CBoundedLines(size_t nMax = kMaxProgressLine) : m_nMax(nMax) {}

    // Appends the chunk; the complete lines go to fnLine, without "\r\n".
    template <typename Fn>
    void Take(const std::string& strChunk, Fn&& fnLine) {
        for (size_t nFrom = 0; nFrom < strChunk.size();) {
            const size_t nEnd = strChunk.find('\n', nFrom);
            const size_t nPiece = (nEnd == std::string::npos ? strChunk.size() : nEnd) - nFrom;
            if (!m_bTooLong && m_strLine.size() + nPiece <= m_nMax) {
                m_strLine.append(strChunk, nFrom, nPiece);
            } else {
                m_bTooLong = true;
                m_strLine.clear();
            }
            if (nEnd == std::string::npos) {
                return;
            }
            EndLine(fnLine);
            nFrom = nEnd + 1;
        }
    }
    // The stream closed: its last line, when it had no newline.
    template <typename Fn>
    void Finish(Fn&& fnLine) {
        if (!m_strLine.empty()) {
            EndLine(fnLine);
        }
    }
    // What is held of the line not yet ended.
    size_t Held() const { return m_strLine.size(); }

private:
    template <typename Fn>
    void EndLine(Fn& fnLine) {
        if (!m_bTooLong) {
            if (!m_strLine.empty() && m_strLine.back() == '\r') {
                m_strLine.pop_back();
            }
            fnLine(m_strLine);
        }
        m_strLine.clear();
        m_bTooLong = false;
    }

    size_t m_nMax;
    std::string m_strLine;
    bool m_bTooLong = false;
};
