#pragma once

#include "media/skinretouch.h"

// The skin operations of the filter library's beauty processor, as the media steps call them.
SkinRetouch beautyRetouch();
