# Checks the compiler's sanitizer instrumentation itself, so that a crash in
# the sanitizer build always means a fault of ours.
#
# Some compilers (GCC 12 here) miscompile a call through a member-function
# pointer when -fsanitize=vptr checks the access that yields its object (a
# test body calling through its fixture's member): the object is evaluated
# only on the virtual-call branch, a non-virtual call gets a stale pointer.
# With such a compiler the tests, where that pattern is common, are built
# without the vptr check; our libraries keep it (their calls through member
# pointers take the object from `this` or a local).
set(_probe ${CMAKE_CURRENT_LIST_DIR}/sanitizer_vptr_probe.cpp)
set(TELVANTO_SANITIZER_VPTR_SOUND ON)
foreach(level -O0 -O2)
  try_run(_run _built ${CMAKE_BINARY_DIR}/sanitizer_probe${level} ${_probe}
          COMPILE_DEFINITIONS ${level} -fsanitize=address,undefined
          LINK_OPTIONS -fsanitize=address,undefined
          CXX_STANDARD 20
          RUN_OUTPUT_VARIABLE _output)
  if(NOT _built OR NOT _run EQUAL 0)
    set(TELVANTO_SANITIZER_VPTR_SOUND OFF)
  endif()
endforeach()
if(NOT TELVANTO_SANITIZER_VPTR_SOUND)
  message(WARNING "The compiler's -fsanitize=vptr breaks calls through member-function pointers "
                  "whose object comes from a checked member access: tests are built with "
                  "-fno-sanitize=vptr. In library code, call through a pointer held in a local.")
endif()
