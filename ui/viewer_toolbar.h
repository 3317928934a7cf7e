// CViewerToolBar: the main window's toolbar. Its buttons follow the window's
// command routing in the idle update, the dialog standing in for a frame.
#pragma once

#include "toolbar.h"

class CViewerToolBar : public platform::CToolBar {
public:
    ~CViewerToolBar() override;

protected:
    // While the bar is visible and lies in a window: the command-update pass
    // with that window as the command target. Returns 0.
    platform::LRESULT OnIdleUpdateCmdUI(platform::WPARAM wParam, platform::LPARAM lParam) override;
};
