# vantel_test(NAME SOURCES ... LIBS ... [LOCKS ...] [ISOLATED] [LONG])
#   A GoogleTest binary whose cases ctest lists one by one. LOCKS names shared
#   resources (for example the fixed /tmp file of `vantelc exec`) that no two
#   cases may hold at once. In the sanitizer build a sanitized process takes
#   most of a second just to start, so there the binary runs as one ctest case
#   unless ISOLATED asks for a process per case. PREFIX goes before each case's
#   name, for a second binary built from the same cases. LONG marks a binary
#   whose run takes minutes (in the sanitizer build, or one case of it in any):
#   ctest starts it first, where it would otherwise often start last and run
#   alone while the other cores wait (on a first run ctest knows no times).
# vantel_display_test(NAME SOURCES ... LIBS ... [LONG])
#   The same, run as one ctest case inside its own Xvfb (1920x1080x24).
# Both find the build's host modules through VANTEL_MODULE_DIR.
#
# Test names: parameterised cases are named by gtest alone (a name generator
# where the suite has one, else the row's index), never by the printed value
# of their parameter, which for a struct is its raw bytes and differs from
# build to build. ctest -R then finds a case by a name that stays.
#
# The tests that run threads of the product (the state-vector workers, the
# window-mode VM thread, VantelSticky's network and flush workers, the crash-safe
# writer's flusher, the clipboard owner) carry the label "threads"; in the
# ThreadSanitizer build (VANTEL_TSAN) the target threaded_tests builds them,
# and `ctest -L threads` runs them (make test-tsan).
set(VANTEL_THREADED_TESTS
  vantel_quantum_sv_tests     # state-vector gates on 2^20 amplitudes and more: 4 workers
  gfx_window_state_test       # the VM thread of window mode, without a display
  gfx_window_launcher_test    # vantelc --window: the VM thread beside the window
  gfx_window_clipboard_test   # the clipboard's owner thread
  sticky_startup_test         # VantelSticky's network worker
  sticky_note_save_test       # VantelSticky's flush worker
  sticky_long_note_test       # long notes written on the flush worker
  platform_fs_test            # the crash-safe writer's flusher
  toolchain_audio_test)       # the converters write through that writer
if(VANTEL_TSAN)
  add_custom_target(threaded_tests)
endif()

# GoogleTest's headers take most of the time a small test source needs to
# compile (about 2.5 s of parsing each, in every one of the test sources). With
# GCC they are parsed once, into a precompiled header that every test binary
# shares; tests/CMakeLists.txt makes it, with the flags of the tests' folder.
# A test built with other code-generation flags (the cube tests for another
# x86-64 level) cannot use it and sets DISABLE_PRECOMPILE_HEADERS.
function(vantel_test_pch target)
  if(TARGET vantel_test_pch)
    target_precompile_headers(${target} REUSE_FROM vantel_test_pch)
  endif()
endfunction()

# The labels of a test, in labels_out.
function(vantel_test_labels name labels_out)
  set(labels "")
  if(name IN_LIST VANTEL_THREADED_TESTS)
    list(APPEND labels threads)
    if(VANTEL_TSAN)
      add_dependencies(threaded_tests ${name})
    endif()
  endif()
  set(${labels_out} "${labels}" PARENT_SCOPE)
endfunction()

function(vantel_test name)
  cmake_parse_arguments(T "ISOLATED;LONG" "PREFIX" "SOURCES;LIBS;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  vantel_test_pch(${name})
  vantel_test_labels(${name} labels)
  # A LONG case takes minutes (the opcode rows: three, beside the other tests
  # on eight cores), and on two busy cores well over the usual limit.
  set(timeout 300)
  if(T_LONG)
    set(timeout 900)
  endif()
  set(props TIMEOUT ${timeout} ENVIRONMENT "VANTEL_MODULE_DIR=${VANTEL_MODULE_BUILD_DIR}")
  if(T_LONG)
    list(APPEND props COST 1000)
  endif()
  if(T_LOCKS)
    list(APPEND props RESOURCE_LOCK "${T_LOCKS}")
  endif()
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  if(VANTEL_SANITIZE AND NOT T_ISOLATED)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${props} TIMEOUT 1200)
  else()
    # TEST_PREFIX only when there is one: CMake 3.31 warns (CMP0174) at
    # every test of an empty one.
    set(prefix "")
    if(T_PREFIX)
      set(prefix TEST_PREFIX "${T_PREFIX}")
    endif()
    gtest_discover_tests(${name} ${prefix} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endif()
endfunction()

function(vantel_display_test name)
  cmake_parse_arguments(T "LONG" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  vantel_test_pch(${name})
  vantel_test_labels(${name} labels)
  set(labels_sep "")
  if(labels)
    set(labels_sep ";")
  endif()
  add_test(NAME ${name}
           COMMAND xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS "display${labels_sep}${labels}"
                       ENVIRONMENT "VANTEL_MODULE_DIR=${VANTEL_MODULE_BUILD_DIR}")
  if(T_LONG)
    set_tests_properties(${name} PROPERTIES COST 1000)
  endif()
endfunction()

# vantel_add_subdirs(): adds every child folder that has a CMakeLists.txt, in name order.
# Folders shared by several libraries or test groups use it so each group owns only its own folder.
function(vantel_add_subdirs)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vantel_bench(NAME SOURCES ... LIBS ...): a Google Benchmark binary in build/bench/.
function(vantel_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
