// UxDiskRadioButton: the card for one partition on the source page: a
// highlight when selected, the drive picture, the partition's caption and a
// 180-pixel usage bar. Selects like a UxRadioButton.
#pragma once

#include "window/base/ux_radio_button.h"

struct ShownFolder;

class UxDiskRadioButton : public UxRadioButton {
public:
    // The partition the card stands for; kept for the owner, never read here.
    void SetPartition(ShownFolder* partition) { partition_ = partition; }
    ShownFolder* GetPartition() const { return partition_; }
    // Space in use and the partition's size, in the same unit (bytes).
    void SetUsage(float used, float total)
    {
        used_ = used;
        total_ = total;
    }

    // Width in pixels of the bar's fill: used / total of 180, truncated; 178
    // for any ratio that would leave the 0..180 range (also for total 0).
    static int UsageFillWidth(float used, float total);

protected:
    void OnPaint(wxPaintEvent& event) override;

    ShownFolder* partition_ = nullptr;
    float used_ = 0;
    float total_ = 100.0f;

private:
    wxDECLARE_DYNAMIC_CLASS(UxDiskRadioButton);
    wxDECLARE_EVENT_TABLE();
};
