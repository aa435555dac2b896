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

# ferrox_signin: the sign-in actions, the profile store and the nickname
# behaviours, on the machines, the account-server client and the word filter.
if(TARGET ferrox_net AND TARGET ferrox_fsm)
  add_library(ferrox_signin STATIC
    ${CMAKE_CURRENT_LIST_DIR}/player_info_proxy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_variables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/game_version_action.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ferrox_login_action.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ferrox_regist_action.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ferrox_check_nick.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ferrox_regist_nick.cpp
    ${CMAKE_CURRENT_LIST_DIR}/word_check_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/signin_registration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/nick_limit_len.cpp
    ${CMAKE_CURRENT_LIST_DIR}/nick_sensive_action.cpp
    ${CMAKE_CURRENT_LIST_DIR}/set_player_name.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screen_actions.cpp)
  target_include_directories(ferrox_signin PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(ferrox_signin
    PUBLIC ferrox_signin_rules ferrox_account ferrox_net ferrox_fsm ferrox_engine_data ferrox_core ferrox_engine
           ferrox_proto_account)

  ferrox_add_test(signin_actions_test
    SOURCES ${_signin_tests}/sign_in_actions_test.cpp ${_signin_tests}/nick_actions_test.cpp
    LIBS ferrox_signin ferrox::httplib)
  # Against the real account server process.
  ferrox_add_test(signin_server_test SOURCES ${_signin_tests}/registration_server_test.cpp
    LIBS ferrox_signin ferrox::httplib ferrox_accsrv_client)
  add_dependencies(signin_server_test ferrox-account-server)
endif()
