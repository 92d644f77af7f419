# Shared build helpers.

# add_subdirectory for each listed folder that has a CMakeLists.txt.
# ZELVORA_SKIP_DIRS (a list of folder names) leaves folders out, e.g. one that is half-written.
set(ZELVORA_SKIP_DIRS "" CACHE STRING "Folder names to leave out of the build")
function(zelvora_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(dir IN_LIST ZELVORA_SKIP_DIRS)
      continue()
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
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
