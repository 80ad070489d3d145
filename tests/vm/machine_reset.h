// machine_reset() with the run state a handler sees inside a run (running
// set). Shared by the program fixture and the fuzz harnesses.
#pragma once

void reset_machine();
