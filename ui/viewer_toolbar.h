// CViewerToolBar: the main window's toolbar.
#pragma once

#include "toolbar.h"

class CViewerToolBar : public platform::CToolBar {};
