/*
 * Declares one builder function for each dialog; each returns its template by value, so a caller
 * can change its own without affecting another's.
 */
#pragma once
// The program's dialog templates.
#include "platform/toolkit/dialog_template.h"

platform::DialogTemplate SystemConfigurationTemplate();  // 133
platform::DialogTemplate ProgressTemplate();             // 139
platform::DialogTemplate FinishTemplate();               // 141
platform::DialogTemplate AutoDetectTemplate();           // 236
platform::DialogTemplate WelcomeTemplate();              // 238
platform::DialogTemplate ConnectTemplate();              // 239
