#include "protocol/rate_list.h"
#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"
#include "ui/template_builders.h"

platform::DialogTemplate ConnectTemplate() {
    platform::DialogTemplate dialog = PageTemplate(kDialogConnect, false);
    auto& controls = dialog.vecControls;
    controls.push_back(Label("Serial port", {10, 10, 32, 8}));
    controls.push_back(DropDownList(kConnectPortBox, {}, {49, 9, 68, 116}));
    controls.push_back(Label("BAUD rate", {10, 26, 32, 8}));
    controls.push_back(DropDownList(kConnectBaudBox, OfferedRateEntries(), {49, 24, 68, 94}));
    controls.push_back(Label("Parity", {10, 41, 32, 8}));
    controls.push_back(DropDownList(kConnectParityBox, {"None", "Even", "Odd", "Mark", "Space"}, {49, 40, 68, 77}));
    controls.push_back(Label("Data bits", {10, 56, 32, 8}));
    controls.push_back(DropDownList(kConnectDataBitsBox, {"8"}, {49, 55, 68, 30}));
    controls.push_back(Label("Stop bits", {10, 72, 32, 8}));
    controls.push_back(DropDownList(kConnectStopBitsBox, {"1", "2/1.5"}, {49, 70, 68, 41}));
    controls.push_back(PushButton(kConnectReadMe, "&Read Me", {41, 91, 50, 14}));
    controls.push_back(ReadOnlyEdit(kConnectReplyBox, {130, 9, 169, 74}));
    controls.push_back(ReadOnlyEdit(kConnectResultBox, {130, 87, 169, 22}));
    controls.push_back(Picture(kConnectLight, 0, {130, 115, 11, 10}));
    controls.push_back(Label("Connected", {150, 114, 148, 20}, kConnectStatusText));
    controls.push_back(PushButton(kConnectButton, "&Connect", {9, 114, 50, 14}));
    controls.push_back(PushButton(kConnectAutoDetect, "&Auto Detect", {67, 114, 50, 14}));
    return dialog;
}
