#pragma once
// What the upgrade engine shows: the progress page's texts and bar. The page
// implements it; tests may record it.
#include <cstdint>
#include <string>

class CUpgradeView {
public:
    virtual ~CUpgradeView() = default;
    // kProgressStepText: the current step and its details.
    virtual void SetStepText(const std::string& strText) = 0;
    virtual std::string GetStepText() const = 0;
    // kProgressHeading: what is being updated.
    virtual void SetHeadingText(const std::string& strText) = 0;
    // kProgressBar: how far the step has come.
    virtual void ShowProgressBar(bool bShow) = 0;
    virtual void SetProgressRange(uint32_t nLower, uint32_t nUpper) = 0;
    virtual void SetProgressPosition(uint32_t nPosition) = 0;
};
