/*
 * Holds the presenter's default notifications, which do nothing, and the choice of presenter for
 * each thread. Presenter returns the one set, or a built-in one that reports on the error stream
 * and answers without a person. CPresenterScope sets a presenter for the length of a block and
 * then restores the earlier one.
 */
#include "platform/toolkit/presenter.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/toolkit/modal_loop.h"

namespace platform {

void CPresenter::OnWindowCreated(CWindow&) {}
void CPresenter::OnWindowDestroyed(CWindow&) {}
void CPresenter::OnChanged(CWindow&, Change) {}
void CPresenter::OnPageShown(CPropertySheet&, CPropertyPage&) {}
void CPresenter::OnFocusChanged(CWindow*) {}
void CPresenter::OnCursorChanged(Cursor) {}
void CPresenter::OnModalLoopStarted(CModalLoop&) {}
void CPresenter::OnModalLoopEnded(CModalLoop&) {}
std::optional<std::string> CPresenter::ChooseFolder(const FolderRequest& request) {
    std::fprintf(stderr, "toolkit: folder chooser without a person: %s\n", request.strCaption.c_str());
    return std::nullopt;
}

namespace {
class CNobodyPresenter final : public CPresenter {
public:
    void WaitForInput(CModalLoop& loop) override {
        // A running timer may still bring a message that ends the loop, so this idles once and
        // returns to let the loop look at its queue again.
        if (CModalLoop::TimersPending()) {
            Idle();
            return;
        }
        std::fprintf(stderr, "toolkit: a window waits for input and no presenter is set; its loop ends with -1\n");
        loop.End(-1);
    }

    BoxAnswer ShowMessageBox(const MessageBoxRequest& request) override {
        std::fprintf(stderr, "toolkit: message box without a presenter: %s\n", request.strText.c_str());
        return request.buttons == BoxButtons::Ok ? BoxAnswer::Ok : BoxAnswer::No;
    }
};

CPresenter*& CurrentPresenter() {
    thread_local CPresenter* s_pPresenter = nullptr;
    return s_pPresenter;
}
}  // namespace

CPresenter& Presenter() {
    // One object per thread, so the reference returned stays valid between calls. It is never
    // stored as the current presenter, so null keeps meaning that none is set.
    thread_local CNobodyPresenter s_nobody;
    CPresenter* pPresenter = CurrentPresenter();
    return pPresenter ? *pPresenter : s_nobody;
}

// Only the pointer is kept: the presenter must outlive its time as the current one. Null brings
// back the built-in one.
void SetPresenter(CPresenter* pPresenter) { CurrentPresenter() = pPresenter; }

// The previous presenter is read before it is replaced, so nested scopes unwind correctly when
// they end in reverse order.
CPresenterScope::CPresenterScope(CPresenter& presenter) : m_pPrevious(CurrentPresenter()) { SetPresenter(&presenter); }

CPresenterScope::~CPresenterScope() { SetPresenter(m_pPrevious); }

}  // namespace platform
