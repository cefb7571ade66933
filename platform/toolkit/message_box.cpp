#include "platform/toolkit/message_box.h"

#include "platform/held_records.h"
#include "platform/toolkit/presenter.h"

namespace platform {

namespace {
std::string& CurrentApplicationName() {
    thread_local std::string s_strName;
    return s_strName;
}
}  // namespace

BoxAnswer MessageBox(const std::string& strText, BoxIcon icon, BoxButtons buttons, const std::string& strCaption) {
    MessageBoxRequest request{strText, strCaption.empty() ? ApplicationName() : strCaption, icon, buttons};
    // What led to the box is on disk before anyone reads it or the program
    // ends after it.
    WriteOutHeldRecords();
    const BoxAnswer answer = Presenter().ShowMessageBox(request);
    // A presenter that answers with a button the box does not have must not
    // steer the caller down a branch no user could have chosen.
    if (!IsAnswerOf(buttons, answer)) {
        return buttons == BoxButtons::Ok ? BoxAnswer::Ok : BoxAnswer::No;
    }
    return answer;
}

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
