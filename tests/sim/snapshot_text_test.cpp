// The simulator program's snapshot text: every line names one fact, so the
// lines that differ between two snapshots are exactly what changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "sim/instrument.h"
#include "sim/profiles.h"
#include "sim/server/snapshot_text.h"

namespace {

// Two digits a byte with no separator: {0x0A, 0xFF} gives "0AFF". The buffer has room for both
// digits and the terminating null.
std::string Hex(const std::vector<uint8_t>& vecBytes) {
    std::string str;
    for (const uint8_t nByte : vecBytes) {
        char sz[4];
        std::snprintf(sz, sizeof sz, "%02X", nByte);
        str += sz;
    }
    return str;
}

// The key of the 32-byte row an address falls in: clearing the low five bits turns 0x0047 into
// "nvram 0040".
std::string RowKey(uint32_t nAddress) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "nvram %04X", nAddress & ~31u);
    return sz;
}

// As a set, the lines lose their order and repeats; only presence counts when two texts are
// compared.
std::set<std::string> Lines(const std::string& strText) {
    std::set<std::string> setLines;
    std::istringstream in(strText);
    std::string strLine;
    while (std::getline(in, strLine)) {
        setLines.insert(strLine);
    }
    return setLines;
}

// The first two words of every line that only one of the texts has.
std::set<std::string> ChangedKeys(const std::string& strBefore, const std::string& strAfter) {
    const std::set<std::string> setBefore = Lines(strBefore);
    const std::set<std::string> setAfter = Lines(strAfter);
    std::set<std::string> setKeys;
    // Both directions are needed, as a changed line is missing from each side in turn. "item 2"
    // with new data yields one key, while a changed baud rate yields two, "kept 9600" and "kept
    // 19200", because the value is itself the second word.
    for (const auto& [pSide, pOther] : {std::pair{&setBefore, &setAfter}, std::pair{&setAfter, &setBefore}}) {
        for (const std::string& strLine : *pSide) {
            if (!pOther->contains(strLine)) {
                // Cuts at the second space. A line with fewer than two spaces is taken whole,
                // since the search then gives npos.
                setKeys.insert(strLine.substr(0, strLine.find(' ', strLine.find(' ') + 1)));
            }
        }
    }
    return setKeys;
}

}  // namespace

class SnapshotTextTest : public ::testing::Test {
protected:
    platform::CVirtualClock m_clock;
    platform::CClockScope m_scope{m_clock};
    // A family that keeps its Feature Data apart from the blocks.
    CSimInstrument m_instrument{*FindSimProfile("stalwart-16.05"), m_clock};
};

TEST_F(SnapshotTextTest, ListsTheUnitsStateItemsRecordsAndWrittenMemory) {
    const SimState state = m_instrument.Snapshot();
    const std::string strText = SimSnapshotText(state);

    EXPECT_EQ(SnapshotLines(strText, "mode"), std::vector<std::string>{"mode firmware"});
    // The version parts are written as plain numbers, so 16.05 appears as 16.5.
    EXPECT_EQ(SnapshotLines(strText, "firmware"), std::vector<std::string>{"firmware 16.5 valid"});
    EXPECT_EQ(SnapshotLines(strText, "kept"), std::vector<std::string>{"kept 9600 8N1"});
    EXPECT_EQ(SnapshotLines(strText, "matrix").size(), 4u);

    std::vector<std::string> vecItems;
    // The expected lines follow the layout's order, so the comparison checks the order of the
    // items as well as their data.
    for (const SimBlockItem& item : state.nvram.Layout()) {
        vecItems.push_back("item " + std::to_string(item.nId) + " " + Hex(*state.nvram.ItemData(item.nId)));
    }
    EXPECT_EQ(vecItems.size(), 11u);
    EXPECT_EQ(SnapshotLines(strText, "item"), vecItems);
    // Records are listed apart from the items. Record 17 holds digits as characters, so its line
    // ends in 303032303134.
    EXPECT_EQ(SnapshotLines(strText, "record"),
              (std::vector<std::string>{"record 15 " + Hex(state.nvram.Records().at(15)),
                                        "record 17 " + Hex({'0', '0', '2', '0', '1', '4'})}));

    // Erased rows are left out; the first block starts with its marker.
    const std::vector<std::string> vecRows = SnapshotLines(strText, "nvram");
    ASSERT_FALSE(vecRows.empty());
    // kSize / 32 would be the count with no row left out.
    EXPECT_LT(vecRows.size(), CSimNvram::kSize / 32);
    EXPECT_EQ(vecRows.front().substr(0, 13), "nvram 0000 AA");
    // Eleven characters for "nvram 0000 ", then 64 hex digits for the row's 32 bytes.
    EXPECT_EQ(vecRows.front().size(), 11u + 64u);
}

TEST_F(SnapshotTextTest, TheLinesThatDifferNameWhatChanged) {
    const std::string strBefore = SimSnapshotText(m_instrument.Snapshot());

    // A reference to the live state: the edits below go into the instrument and show up in its
    // next snapshot.
    SimState& state = m_instrument.State();
    const SimBlockItem tilt = state.nvram.Layout()[1];
    ASSERT_EQ(tilt.nId, 2);
    std::vector<uint8_t> vecTilt = *state.nvram.ItemData(2);
    // Flipping one bit changes every byte whatever it held, so each row the item touches is
    // certain to differ.
    for (uint8_t& nByte : vecTilt) {
        nByte ^= 0x01;
    }
    ASSERT_TRUE(state.nvram.WriteItem(2, vecTilt));
    ASSERT_TRUE(state.nvram.WriteItem(17, {'0', '0', '9', '9', '9', '9'}));
    state.matrix[1][2] += 1;
    state.installed = {17, 0};
    state.kept.nBaudRate = 19200;

    std::set<std::string> setExpected = {"item 2",        "record 17", "matrix 1",  "firmware 16.5",
                                         "firmware 17.0", "kept 9600", "kept 19200"};
    // Goes byte by byte and lets the set drop repeats, so an item that crosses a 32-byte boundary
    // gives a key for each row it touches.
    for (uint32_t i = 0; i < tilt.WritableLength(); ++i) {
        setExpected.insert(RowKey(tilt.WritableAddress() + i));
    }
    // Items overlap: the neighbours' data holds some of the changed bytes.
    for (const SimBlockItem& item : state.nvram.Layout()) {
        // Two ranges overlap when each starts before the other ends. One that begins exactly where
        // the other stops is not counted. The changed item matches itself too, which only adds
        // "item 2" again.
        if (item.WritableAddress() < tilt.WritableAddress() + tilt.WritableLength() &&
            tilt.WritableAddress() < item.WritableAddress() + item.WritableLength()) {
            setExpected.insert("item " + std::to_string(item.nId));
        }
    }
    // Equality works both ways: a change that goes unreported fails, and so does a line that
    // differs without cause.
    EXPECT_EQ(ChangedKeys(strBefore, SimSnapshotText(m_instrument.Snapshot())), setExpected);
}
