// A library of a low layer for the symbol check's own test: it uses nothing
// of the layers above it, unless built with PROBE_CALLS_UP, when it calls
// the high library as a misplaced call would.
int layer_probe_high();

int layer_probe_low() {
#ifdef PROBE_CALLS_UP
    return layer_probe_high() + 1;
#else
    return 1;
#endif
}
