// The generic drawing operations the framebuffers install in GC slots no
// routine of their own serves, with the slots' arguments.
#pragma once

#include "core/gc/gc.h"
#include "render/mifillarc.h"
#include "render/miglyph.h"
#include "render/miline.h"
#include "render/mipoly.h"
#include "render/miwideline.h"
#include "render/mizerarc.h"
