/*
 * Turns the idle-update message into a command-update pass over the buttons, skipped while the bar
 * is hidden or has no parent.
 */
#include "viewer_toolbar.h"

CViewerToolBar::~CViewerToolBar() = default;

platform::LRESULT CViewerToolBar::OnIdleUpdateCmdUI(platform::WPARAM wParam, platform::LPARAM) {
    if ((GetStyle() & platform::WS_VISIBLE) != 0)
        if (platform::CWnd* pParent = GetParent())
            OnUpdateCmdUI(pParent, wParam != 0);
    return 0;
}
