# Warnings, sanitizers and the compiler cache for every target of the tree.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)
# GCC 12's flow-based buffer warnings misfire on inlined std::string and std::vector code
# (-Wrestrict on concatenation, -Warray-bounds and -Wstringop-overflow/overread on vector inserts).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()
if(QUILL_WERROR)
  add_compile_options(-Werror)
endif()

if(QUILL_SANITIZE)
  add_compile_options(-fsanitize=${QUILL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QUILL_SANITIZE})
  # GCC's flow analysis gives false maybe-uninitialized reports on instrumented standard headers.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# Adds a GoogleTest program and registers its tests with ctest.
# quill_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
function(quill_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Discovered tests take one label word (the discovery script splits values at blanks), so the
  # labels are joined into one: ctest -L and -LE match it by regular expression.
  string(JOIN "-" labels ${T_LABELS})
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}")
endfunction()
