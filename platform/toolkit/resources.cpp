/*
 * Stores resources by number and gives each thread its own current table, which the free functions
 * read.
 */
#include "platform/toolkit/resources.h"

#include <utility>

namespace platform {

void CResourceTable::AddDialog(DialogTemplate dialog) {
    // The number is read before the move, as the template's contents are then handed to the map. A
    // second template with the same number replaces the first.
    const int nId = dialog.nId;
    m_mapDialogs[nId] = std::move(dialog);
}

void CResourceTable::AddBitmap(int nId, Image image) { m_mapBitmaps[nId] = std::move(image); }

void CResourceTable::AddIcon(int nId, Icon icon) { m_mapIcons[nId] = std::move(icon); }

namespace {
template <class T>
const T* FindIn(const std::map<int, T>& map, int nId) {
    const auto it = map.find(nId);
    return it == map.end() ? nullptr : &it->second;
}

// Returns a reference to the thread's pointer, so SetResources can assign through it.
const CResourceTable*& CurrentTable() {
    thread_local const CResourceTable* s_pTable = nullptr;
    return s_pTable;
}
}  // namespace

const DialogTemplate* CResourceTable::FindDialog(int nId) const { return FindIn(m_mapDialogs, nId); }
const Image* CResourceTable::FindBitmap(int nId) const { return FindIn(m_mapBitmaps, nId); }
const Icon* CResourceTable::FindIcon(int nId) const { return FindIn(m_mapIcons, nId); }

const CResourceTable& Resources() {
    static const CResourceTable s_empty;
    const CResourceTable* pTable = CurrentTable();
    return pTable ? *pTable : s_empty;
}

// Keeps the pointer without owning it: the table must outlive its use on this thread.
void SetResources(const CResourceTable* pTable) { CurrentTable() = pTable; }

int LoadIcon(int nId) { return Resources().FindIcon(nId) ? nId : 0; }

int LoadBitmap(int nId) { return Resources().FindBitmap(nId) ? nId : 0; }

}  // namespace platform
