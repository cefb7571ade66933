/*
 * Collects the dialogs, bitmaps and icon in one table, calling each template and drawing function
 * once. The table is built at the first call of UiResources and kept until the program ends, so
 * the reference stays valid.
 */
#include "ui/ui_resources.h"

#include "ui/artwork.h"
#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"

namespace {
platform::CResourceTable BuildResources() {
    platform::CResourceTable table;
    // A new page's template must be added to this list to be found by its number.
    for (platform::DialogTemplate (*fnTemplate)() : {SystemConfigurationTemplate, ProgressTemplate, FinishTemplate,
                                                     AutoDetectTemplate, WelcomeTemplate, ConnectTemplate}) {
        table.AddDialog(fnTemplate());
    }
    table.AddBitmap(kBitmapLogo, LogoBitmap());
    table.AddBitmap(kBitmapLightRed, LightBitmap(LightColour::Red));
    table.AddBitmap(kBitmapLightGreen, LightBitmap(LightColour::Green));
    table.AddBitmap(kBitmapLightGrey, LightBitmap(LightColour::Grey));
    table.AddBitmap(kBitmapLightYellow, LightBitmap(LightColour::Yellow));
    // The icon has the same number, 130, as the green light's bitmap, so the two kinds must be
    // kept apart.
    table.AddIcon(kIconProgram, ProgramIcon());
    return table;
}
}  // namespace

const platform::CResourceTable& UiResources() {
    static const platform::CResourceTable s_table = BuildResources();
    return s_table;
}
