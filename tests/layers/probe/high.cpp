// A library of a high layer for the symbol check's own test: its call
// downwards is one the check must let pass.
int layer_probe_low();

int layer_probe_high() { return layer_probe_low() + 1; }
