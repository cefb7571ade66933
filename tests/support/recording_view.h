/*
 * Implements the upgrade view by storing each setter's arguments in public fields for a test to
 * inspect. Repeated calls of one kind keep their order, but the order between different kinds is
 * not recorded.
 */
#pragma once
// A progress view that keeps everything the engine showed.
#include <cstdint>
#include <string>
#include <vector>

#include "upgrade/upgrade_view.h"

class CRecordingView : public CUpgradeView {
public:
    void SetStepText(const std::string& strText) override {
        m_strStepText = strText;
        m_vecStepTexts.push_back(strText);
    }
    std::string GetStepText() const override { return m_strStepText; }
    void SetHeadingText(const std::string& strText) override { m_vecHeadings.push_back(strText); }
    void ShowProgressBar(bool bShow) override { m_vecBarShown.push_back(bShow); }
    // Overwrites the previous range, unlike the lists, so a recorded position cannot be tied to an
    // earlier range.
    void SetProgressRange(uint32_t nLower, uint32_t nUpper) override {
        m_nLower = nLower;
        m_nUpper = nUpper;
    }
    void SetProgressPosition(uint32_t nPosition) override { m_vecPositions.push_back(nPosition); }

    // Equals the last entry of m_vecStepTexts, or is empty before the first SetStepText.
    std::string m_strStepText;
    std::vector<std::string> m_vecStepTexts;
    std::vector<std::string> m_vecHeadings;
    std::vector<bool> m_vecBarShown;
    uint32_t m_nLower = 0;
    uint32_t m_nUpper = 0;
    std::vector<uint32_t> m_vecPositions;
};
