#pragma once
// Messages, notification codes and command ids of the toolkit's windows.
#include <cstdint>

#include "platform/toolkit/message_queue.h"

namespace platform {

constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_COMMAND = 0x0111;
// The wizard frame's requests, below the private range so no page's own
// message can be taken for them.
constexpr uint32_t WM_SETWIZARDBUTTONS = 0x0370;
constexpr uint32_t WM_PRESSBUTTON = 0x0371;

// Notification codes carried in WM_COMMAND.
constexpr int BN_CLICKED = 0;
constexpr int CBN_SELCHANGE = 1;

// WM_COMMAND's wParam: the control id below, the notification code above.
constexpr uintptr_t MakeCommandParam(int nId, int nCode) {
    return (static_cast<uintptr_t>(static_cast<uint16_t>(nCode)) << 16) | static_cast<uint16_t>(nId);
}
constexpr int CommandId(uintptr_t wParam) { return static_cast<int>(wParam & 0xFFFF); }
constexpr int CommandCode(uintptr_t wParam) { return static_cast<int>((wParam >> 16) & 0xFFFF); }

// Command ids and dialog results.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdHelp = 9;
constexpr int kIdBack = 0x3023;
constexpr int kIdNext = 0x3024;
constexpr int kIdFinish = 0x3025;  // also what a wizard ended with Finish returns

}  // namespace platform
