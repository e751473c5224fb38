# qbk_add_test(<name> LABEL <subsystem> SOURCES ... [LIBS ...] [GUI] [DBUS] [KEYRING] [DESKTOP] [WAYLAND]
#              [NO_LEAK_CHECK])
#
# One Qt Test executable per test file. LABEL names the subsystem so that
# `ctest -L store` runs one subsystem. GUI tests run on the offscreen
# platform; DBUS tests run inside their own session bus; KEYRING tests also
# get a gnome-keyring daemon inside that bus. DESKTOP tests run on a desktop
# of their own: a new Xvfb display (the xcb platform) and a private session
# bus; the test starts the tray host or notification daemon it needs (with
# KEYRING also a gnome-keyring daemon on that bus). WAYLAND tests run on a
# headless Wayland compositor (weston) and a private session bus, with no X
# display.
function(qbk_add_test name)
  cmake_parse_arguments(T "GUI;DBUS;KEYRING;DESKTOP;WAYLAND;NO_LEAK_CHECK" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "qbk_add_test(${name}): LABEL is required")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test qbk_test_support ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/bin")
  set(cmd $<TARGET_FILE:${name}>)
  if(T_DESKTOP AND T_KEYRING)
    # The keyring on the desktop's own bus.
    set(cmd ${CMAKE_SOURCE_DIR}/tests/support/with-desktop-session.sh env QBK_IN_KEYRING_BUS=1
            ${CMAKE_SOURCE_DIR}/tests/support/with-keyring.sh ${cmd})
  elseif(T_DESKTOP)
    set(cmd ${CMAKE_SOURCE_DIR}/tests/support/with-desktop-session.sh ${cmd})
  elseif(T_WAYLAND)
    set(cmd ${CMAKE_SOURCE_DIR}/tests/support/with-wayland-session.sh ${cmd})
  elseif(T_KEYRING)
    set(cmd ${CMAKE_SOURCE_DIR}/tests/support/with-keyring.sh ${cmd})
  elseif(T_DBUS)
    set(cmd ${CMAKE_SOURCE_DIR}/tests/support/with-session-bus.sh ${cmd})
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  set(env "QBK_TEST_TMP=${CMAKE_BINARY_DIR}/tests/tmp" "QT_QPA_PLATFORM=offscreen")
  if(QBK_SANITIZE)
    # Leak checking is on: every test must end with nothing unreachable
    # (tests/lsan.supp names the third-party allocations left out).
    # NO_LEAK_CHECK marks a test whose code under test still leaks; each
    # such mark is a known fault to mend, not a way out.
    if(T_NO_LEAK_CHECK)
      set(leaks 0)
    else()
      set(leaks 1)
    endif()
    list(APPEND env "ASAN_OPTIONS=detect_leaks=${leaks}:abort_on_error=1:detect_stack_use_after_return=0"
                    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp"
                    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
