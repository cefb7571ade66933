#pragma once
// Resource numbers of the program's dialogs, bitmaps and icon, and the ids of
// the controls the pages address.

// Dialogs
constexpr int kDialogSystemConfiguration = 133;
constexpr int kDialogProgress = 139;
constexpr int kDialogFinish = 141;
constexpr int kDialogAutoDetect = 236;
constexpr int kDialogWelcome = 238;
constexpr int kDialogConnect = 239;

// Bitmaps and the icon
constexpr int kBitmapLightRed = 129;
constexpr int kBitmapLightGreen = 130;
constexpr int kBitmapLightGrey = 131;
constexpr int kBitmapLightYellow = 136;
constexpr int kBitmapLogo = 157;
constexpr int kIconProgram = 130;

// Welcome page (238)
constexpr int kWelcomeFirmwareText = 1025;
constexpr int kWelcomePowerOnText = 1027;
constexpr int kWelcomeReadMe = 1028;

// Finish page (141)
constexpr int kFinishText = 1017;
constexpr int kFinishDetails = 1018;
constexpr int kFinishCertificate = 1020;
constexpr int kFinishHistory = 1021;

// Connect page (239)
constexpr int kConnectPortBox = 1005;
constexpr int kConnectBaudBox = 1006;
constexpr int kConnectDataBitsBox = 1007;
constexpr int kConnectParityBox = 1008;
constexpr int kConnectStopBitsBox = 1009;
constexpr int kConnectButton = 1010;
constexpr int kConnectAutoDetect = 1019;
constexpr int kConnectReadMe = 1024;
constexpr int kConnectReplyBox = 1053;
constexpr int kConnectResultBox = 1060;
constexpr int kConnectStatusText = 1418;
constexpr int kConnectLight = 1419;

// System configuration page (133)
constexpr int kSystemFirmwareText = 1004;
constexpr int kSystemStatusText = 1005;
constexpr int kSystemRateList = 1006;
constexpr int kSystemInstrumentText = 1007;
constexpr int kSystemMovingBar = 1008;

// Progress page (139)
constexpr int kProgressBar = 1012;
constexpr int kProgressStepText = 1013;
constexpr int kProgressHeading = 1014;
constexpr int kProgressStopNotice = 1015;
constexpr int kProgressMovingBar = 1016;

// Automatic detection (236)
constexpr int kAutoDetectProgress = 375;
constexpr int kAutoDetectAttemptText = 376;
