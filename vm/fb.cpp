// Framebuffer, window, event, font, image and text opcodes.
#include "vm/interp.h"

VANTEL_FAMILY(fb) { (void)family; }
