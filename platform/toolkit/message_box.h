#pragma once
// Message boxes: a text, an icon and OK or Yes/No; the call returns the button
// the user pressed.
#include <string>

namespace platform {

enum class BoxIcon { Error, Question, Information };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

struct MessageBoxRequest {
    std::string strText;
    std::string strCaption;
    BoxIcon icon = BoxIcon::Information;
    BoxButtons buttons = BoxButtons::Ok;
};

// An empty caption takes the application name.
BoxAnswer MessageBox(const std::string& strText, BoxIcon icon, BoxButtons buttons = BoxButtons::Ok,
                     const std::string& strCaption = {});

// Told of every box before it is shown and of the answer it got (the run's
// log); null: none.
class CBoxWatcher {
public:
    virtual ~CBoxWatcher() = default;
    virtual void OnBoxShown(const MessageBoxRequest& request) = 0;
    virtual void OnBoxAnswered(const MessageBoxRequest& request, BoxAnswer answer) = 0;
};
void SetBoxWatcher(CBoxWatcher* pWatcher);

void SetApplicationName(const std::string& strName);
const std::string& ApplicationName();

const char* BoxIconName(BoxIcon icon);
const char* BoxAnswerName(BoxAnswer answer);
bool IsAnswerOf(BoxButtons buttons, BoxAnswer answer);

}  // namespace platform
