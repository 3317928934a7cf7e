// The item data of one page tab: the page as the loader or the window handed
// it over (the file at path is deleted on ClearPages when it is owned).
#pragma once

#include "page_list.h"

using PageTab = render::PageInfo;
