/*
 * Gives the toolkit's tests a resource table with four dialogs of the same make, ids 300 to 303,
 * installed for as long as a test object lives. Control builds one entry, TestTemplate assembles a
 * dialog from such entries, and the fixture's constructor adds the dialogs before it hands the
 * table's address to the platform. Tests move time through m_clock, which is the clock inside
 * m_world.
 */
#pragma once
// Virtual time, a scripted user and a small resource table for the toolkit's
// tests; the thread's queue and timers are left empty for the next test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/toolkit/dialog.h"
#include "platform/testing/scripted_user.h"
#include "platform/toolkit/message_queue.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/resources.h"
#include "platform/toolkit/timers.h"
#include "support/test_world.h"

namespace toolkit_test {

constexpr int kTestDialog = 300;
constexpr int kText = 1001;
constexpr int kHiddenText = 1002;
constexpr int kButton = 1003;
constexpr int kList = 1004;
constexpr int kEdit = 1005;
constexpr int kBar = 1006;
constexpr int kLight = 1007;

// The rectangle is the same for each control, so they all overlap and a test can't tell them apart
// by position.
inline platform::ControlTemplate Control(int nId, platform::ControlKind kind, std::string strText,
                                         uint32_t nStyle = 0) {
    platform::ControlTemplate control;
    control.nId = nId;
    control.kind = kind;
    control.strText = std::move(strText);
    control.rect = {10, 10, 50, 14};
    control.nStyle = nStyle;
    return control;
}

// A dialog with one control of every kind, OK and Cancel.
inline platform::DialogTemplate TestTemplate(int nId = kTestDialog) {
    using platform::ControlKind;
    platform::DialogTemplate dialog;
    dialog.nId = nId;
    // The id is part of the caption, as in "Test 300", which tells the four dialogs apart.
    dialog.strCaption = "Test " + std::to_string(nId);
    dialog.rect = {0, 0, 200, 100};
    dialog.font = {"Times New Roman", 11};
    dialog.nStyle = platform::kDialogPopup | platform::kDialogCaption;
    dialog.vecControls = {
        Control(platform::kNoControlId, ControlKind::StaticText, "Label"),
        Control(kText, ControlKind::StaticText, "Text"),
        Control(kHiddenText, ControlKind::StaticText, "Hidden", platform::kControlHidden),
        Control(kButton, ControlKind::PushButton, "&Go", platform::kControlTabStop),
        Control(kList, ControlKind::DropDownList, ""),
        Control(kEdit, ControlKind::MultiLineEdit, "", platform::kControlReadOnly | platform::kControlMultiLine),
        Control(kBar, ControlKind::ProgressBar, ""),
        Control(kLight, ControlKind::Bitmap, ""),
        Control(platform::kIdOk, ControlKind::PushButton, "OK", platform::kControlTabStop),
        Control(platform::kIdCancel, ControlKind::PushButton, "Cancel", platform::kControlTabStop),
    };
    // Index 4 is the drop-down list, counting the label as 0. A control inserted above it shifts
    // the index and would give the items to another control.
    dialog.vecControls[4].vecItems = {"One", "Two", "Three"};
    return dialog;
}

class ToolkitTest : public ::testing::Test {
protected:
    ToolkitTest() {
        for (int nId : {kTestDialog, kTestDialog + 1, kTestDialog + 2, kTestDialog + 3}) {
            m_resources.AddDialog(TestTemplate(nId));
        }
        platform::SetResources(&m_resources);
    }
    // A destructor's body runs before the members are destroyed, so the platform lets go of the
    // table while m_resources still exists.
    ~ToolkitTest() override { platform::SetResources(nullptr); }

    uint64_t NowMillis() const { return m_clock.NowMillis(); }

    CTestWorld m_world;
    // Bound to m_world's clock during construction, so m_world has to stay declared above it:
    // members are initialised in order of declaration.
    platform::CVirtualClock& m_clock = m_world.Clock();
    platform::CResourceTable m_resources;
    platform::CScriptedUser m_user;
};

}  // namespace toolkit_test
