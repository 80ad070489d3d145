// Resets of the core's parts, used only by core_test_reset.
#pragma once

void str_reset_for_tests();
void buf_reset_for_tests();
void nd_reset_for_tests();
