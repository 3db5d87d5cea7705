# The Windows build: the core library and its headless suites, cross-built with MinGW-w64
# (cmake/mingw-w64-x86_64.cmake) and, on Linux, run under Wine. The front end on wxMSW is
# still a plan (docs/windows.md), so the wx glue, the package and the benchmarks stay out.
set(AUTOPOSTER_WITH_WX OFF)

# Debian's GoogleTest libraries are built for Linux; the suites build it from its source
# for Windows.
set(AUTOPOSTER_GTEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources, built with the suites (the Windows build)")

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(AUTOPOSTER_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH
      "The private Wine prefix the suites run in")
  # Test discovery and CTest run each suite through it.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${AUTOPOSTER_WINE_PREFIX})
endif()
