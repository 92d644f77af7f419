# Shared build helpers.

# add_subdirectory for each listed folder. A listed folder without a CMakeLists.txt is an error: a part of
# the product that silently drops out of the build is worse than a build that stops.
function(zelvora_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir} has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()

# Warnings for the project's own code.
function(zelvora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# zelvora_add_gtest(NAME SOURCES ... LIBS ... [QT] [WIDGETS])
# QT: the test main creates a QCoreApplication (WIDGETS: a QApplication) so tests can run the event loop.
function(zelvora_add_gtest name)
  cmake_parse_arguments(ARG "QT;WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zelvora_warnings(${name})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE zelvora_test_main_widgets)
  elseif(ARG_QT)
    target_link_libraries(${name} PRIVATE zelvora_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${ARG_LIBS})
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  )
endfunction()

# zelvora_add_benchmark(NAME SOURCES ... LIBS ...)
function(zelvora_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zelvora_warnings(${name})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()
