#include "shell/comp_state.h"

CompState g_comp;
