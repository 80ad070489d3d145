/*
 * Process entry point; the result of vantelc_main becomes the exit status.
 */
#include "toolchain/launcher.h"

int main(int argc, char** argv) { return vantelc_main(argc, argv); }
