#pragma once
// The program's resources by number: dialog templates, bitmaps and icons. The
// toolkit looks templates up here when it creates a dialog or a page.
#include <map>

#include "platform/toolkit/dialog_template.h"
#include "platform/toolkit/image.h"

namespace platform {

class CResourceTable {
public:
    void AddDialog(DialogTemplate dialog);
    void AddBitmap(int nId, Image image);
    void AddIcon(int nId, Icon icon);

    // Null when the resource does not exist.
    const DialogTemplate* FindDialog(int nId) const;
    const Image* FindBitmap(int nId) const;
    const Icon* FindIcon(int nId) const;

private:
    std::map<int, DialogTemplate> m_mapDialogs;
    std::map<int, Image> m_mapBitmaps;
    std::map<int, Icon> m_mapIcons;
};

// The table the toolkit reads; an empty one until the program installs its own.
const CResourceTable& Resources();
void SetResources(const CResourceTable* pTable);  // null: the empty table

// Icon and bitmap handles are their resource numbers; 0 is "not loaded".
int LoadIcon(int nId);
int LoadBitmap(int nId);

}  // namespace platform
