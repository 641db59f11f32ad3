# quorel_layer(NAME [DIR dir] [EXCLUDE file...] [LINKS lib...] [PRIVATE_LINKS lib...])
# One library per folder from the .cpp files in it. A folder with no sources yet
# gives an interface library, so the tree configures while a layer is being built.
# The layer's public headers lie in dir/include/<layer>/, so that an include names its layer
# ("sound/cwave.h"); only dir/include is given to the layers above. The headers beside the
# sources are the layer's own: they are on no include path but the layer's (and its tests',
# through quorel_test_suite's INTERNALS).
function(quorel_layer name)
  cmake_parse_arguments(arg "" "DIR" "EXCLUDE;LINKS;PRIVATE_LINKS" ${ARGN})
  if(NOT arg_DIR)
    set(arg_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${arg_DIR}/*.cpp)
  foreach(excluded IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources ${arg_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    if(EXISTS ${arg_DIR}/include)
      target_include_directories(${name} PUBLIC ${arg_DIR}/include)
    endif()
    target_include_directories(${name} PRIVATE ${arg_DIR})
    target_link_libraries(${name} PUBLIC ${arg_LINKS} PRIVATE ${arg_PRIVATE_LINKS})
  else()
    add_library(${name} INTERFACE)
    if(EXISTS ${arg_DIR}/include)
      target_include_directories(${name} INTERFACE ${arg_DIR}/include)
    endif()
    target_link_libraries(${name} INTERFACE ${arg_LINKS})
  endif()
endfunction()

# quorel_own_home(TARGET): the tests of the GoogleTest executable TARGET, and the listing of
# them, run through tests/run-with-own-home: each run has a home, configuration, data, cache
# and runtime folder of its own, and leaves the user's alone.
function(quorel_own_home target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/run-with-own-home)
endfunction()

# quorel_test_suite(PREFIX LINKS lib... [INTERNALS dir...] [ENVIRONMENT var=value...] [LABELS label...]
#                   [TIMEOUT seconds])
# A GoogleTest executable PREFIX_<name> for each test_<name>.cpp of a tests/ folder, so that
# one file's suite builds and runs on its own. Files with a line starting `int main(` (a
# QApplication, say) are linked into each of them; otherwise gtest's main is used. Other
# .cpp files (fixtures) are linked into every executable too. Every test case becomes a
# ctest test of its own, run with folders of its own for the user's files (quorel_own_home) and
# ended after TIMEOUT seconds (default 60: a few times the longest case under the sanitizers;
# five times that under ThreadSanitizer). INTERNALS are layer folders whose own headers the
# tests may include.
function(quorel_test_suite prefix)
  cmake_parse_arguments(arg "" "TIMEOUT" "LINKS;INTERNALS;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  # ThreadSanitizer runs the same tests several times slower.
  if(QUOREL_TSAN)
    math(EXPR arg_TIMEOUT "${arg_TIMEOUT} * 5")
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(shared "")
  set(has_main FALSE)
  foreach(source IN LISTS all)
    file(STRINGS ${source} main_line REGEX "^int main\\(")
    if(main_line)
      set(has_main TRUE)
      list(REMOVE_ITEM tests ${source})
      list(APPEND shared ${source})
    elseif(NOT source IN_LIST tests)
      list(APPEND shared ${source})
    endif()
  endforeach()
  foreach(test_source IN LISTS tests)
    get_filename_component(stem ${test_source} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem ${stem})
    set(name ${prefix}_${stem})
    add_executable(${name} ${test_source} ${shared})
    target_link_libraries(${name} PRIVATE ${arg_LINKS} GTest::gtest)
    if(NOT has_main)
      target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/common
                                                ${arg_INTERNALS})
    target_compile_definitions(${name} PRIVATE QUOREL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                               QUOREL_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    # Empty values would shift the property list, so only the ones given are passed.
    quorel_own_home(${name})
    set(properties TIMEOUT ${arg_TIMEOUT})
    if(arg_ENVIRONMENT)
      list(APPEND properties ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
    if(arg_LABELS)
      list(APPEND properties LABELS "${arg_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
  endforeach()
endfunction()
