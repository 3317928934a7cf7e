// The image data of the resource module (images.cpp).
#pragma once

#include "resource_types.h"

namespace platform {

extern const ImageTemplate kToolBarImages[5];
extern const ImageTemplate kMainIconImages[2];

} // namespace platform
