// The whole windowing layer: application, windows, dialogs, controls, toolbar,
// menus, resources and fonts.
#pragma once

#include "app.h"
#include "controls.h"
#include "dialog.h"
#include "fonts.h"
#include "menu.h"
#include "resources.h"
#include "toolbar.h"
#include "wintypes.h"
#include "wnd.h"
