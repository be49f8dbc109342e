# Warnings, sanitizers and test registration shared by every target of the project.

add_library(lumenkiln_options INTERFACE)
add_library(lumenkiln::options ALIAS lumenkiln_options)
target_compile_features(lumenkiln_options INTERFACE cxx_std_20)
target_compile_options(lumenkiln_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
if(LUMENKILN_WERROR)
  target_compile_options(lumenkiln_options INTERFACE -Werror)
endif()
# Boost.Asio with coroutines; no deprecated interfaces.
target_compile_definitions(lumenkiln_options INTERFACE
  BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)

if(LUMENKILN_SANITIZE STREQUAL "address")
  target_compile_options(lumenkiln_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(lumenkiln_options INTERFACE -fsanitize=address,undefined)
elseif(LUMENKILN_SANITIZE STREQUAL "thread")
  target_compile_options(lumenkiln_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(lumenkiln_options INTERFACE -fsanitize=thread)
  # Asio's reference counts pair a release decrement with a stand-alone
  # acquire fence, which ThreadSanitizer cannot see; its plain atomic counts
  # are equivalent and visible to it.
  target_compile_definitions(lumenkiln_options INTERFACE BOOST_ASIO_DISABLE_STD_ATOMIC)
elseif(NOT LUMENKILN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LUMENKILN_SANITIZE must be empty, 'address' or 'thread'")
endif()

# lumenkiln_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# Declares one GoogleTest executable beside its library and registers it with CTest.
function(lumenkiln_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main lumenkiln::options)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()
