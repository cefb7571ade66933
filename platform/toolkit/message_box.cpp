#include "platform/toolkit/message_box.h"

#include "platform/held_records.h"
#include "platform/toolkit/presenter.h"

namespace platform {

namespace {
std::string& CurrentApplicationName() {
    thread_local std::string s_strName;
    return s_strName;
}
CBoxWatcher*& CurrentBoxWatcher() {
    thread_local CBoxWatcher* s_pWatcher = nullptr;
    return s_pWatcher;
}
}  // namespace

BoxAnswer MessageBox(const std::string& strText, BoxIcon icon, BoxButtons buttons, const std::string& strCaption) {
    MessageBoxRequest request{strText, strCaption.empty() ? ApplicationName() : strCaption, icon, buttons};
    // What led to the box is on disk before anyone reads it or the program
    // ends after it.
    CBoxWatcher* pWatcher = CurrentBoxWatcher();
    if (pWatcher) {
        pWatcher->OnBoxShown(request);
    }
    WriteOutHeldRecords();
    BoxAnswer answer = Presenter().ShowMessageBox(request);
    // A presenter that answers with a button the box does not have must not
    // steer the caller down a branch no user could have chosen.
    if (!IsAnswerOf(buttons, answer)) {
        answer = buttons == BoxButtons::Ok ? BoxAnswer::Ok : BoxAnswer::No;
    }
    if (pWatcher && pWatcher == CurrentBoxWatcher()) {
        pWatcher->OnBoxAnswered(request, answer);
    }
    return answer;
}

void SetBoxWatcher(CBoxWatcher* pWatcher) { CurrentBoxWatcher() = pWatcher; }

void SetApplicationName(const std::string& strName) { CurrentApplicationName() = strName; }

const std::string& ApplicationName() { return CurrentApplicationName(); }

const char* BoxIconName(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Error: return "error";
        case BoxIcon::Question: return "question";
        case BoxIcon::Information: return "information";
    }
    return "?";
}

const char* BoxAnswerName(BoxAnswer answer) {
    switch (answer) {
        case BoxAnswer::Ok: return "OK";
        case BoxAnswer::Yes: return "Yes";
        case BoxAnswer::No: return "No";
    }
    return "?";
}

bool IsAnswerOf(BoxButtons buttons, BoxAnswer answer) {
    return buttons == BoxButtons::Ok ? answer == BoxAnswer::Ok : answer != BoxAnswer::Ok;
}

}  // namespace platform
