# Sign-in, profile and nickname. Included from this folder's CMakeLists.txt.
#
# ferrox_signin_rules: the pure form rules (PCRE2 only).
add_library(ferrox_signin_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pcre2_pattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign_in_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nick_rules.cpp)
target_include_directories(ferrox_signin_rules PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ferrox_signin_rules PUBLIC ferrox::pcre2)

set(_signin_tests ${PROJECT_SOURCE_DIR}/tests/client/account)
ferrox_add_test(signin_rules_test
  SOURCES ${_signin_tests}/sign_in_rules_test.cpp ${_signin_tests}/nick_rules_test.cpp
  LIBS ferrox_signin_rules)
