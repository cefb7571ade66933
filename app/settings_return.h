#pragma once
// After the wizard: the instrument goes back to the settings the user
// connected with, when the upgrade left it at others, and keeps them.
class CConnectDlg;
class CUpgradeApp;

// Shows nothing: an instrument that answers neither at the link's settings
// nor at the connection's is left as it is, and the result is false. On
// success, or when nothing was to be done, the result is true; the direct
// port is then open at the connection's settings and the closing command has
// been sent.
bool RestoreConnectionSettings(CUpgradeApp& app, const CConnectDlg& page);
