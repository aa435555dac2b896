# Third-party libraries, all from Debian packages (scripts/install-deps).
# Everything is exposed as a target so the layers only name targets. A
# library is required only once something links it; a later layer adds its
# own here together with the code that uses it.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
if(FERROX_BENCH)
  find_package(benchmark REQUIRED)
endif()
find_package(Protobuf REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(glm REQUIRED)
find_package(CLI11 REQUIRED)
find_package(Bullet REQUIRED)  # engine/physics
find_package(ZLIB REQUIRED)  # replay check sums and pictures

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(HYPERSCAN IMPORTED_TARGET libhs)  # benchmarks only

add_library(ferrox::sodium ALIAS PkgConfig::SODIUM)
add_library(ferrox::enet ALIAS PkgConfig::ENET)
add_library(ferrox::pcre2 ALIAS PkgConfig::PCRE2)
add_library(ferrox::httplib ALIAS PkgConfig::HTTPLIB)
if(HYPERSCAN_FOUND)
  add_library(ferrox::hyperscan ALIAS PkgConfig::HYPERSCAN)
endif()

# Recast/Detour (client/nav): Debian ships neither a CMake package nor a .pc file.
find_path(RECAST_INCLUDE_DIR recastnavigation/Recast.h)
find_library(RECAST_LIBRARY Recast)
find_library(DETOUR_LIBRARY Detour)
if(RECAST_INCLUDE_DIR AND RECAST_LIBRARY AND DETOUR_LIBRARY)
  add_library(ferrox_recast INTERFACE)
  target_include_directories(ferrox_recast INTERFACE ${RECAST_INCLUDE_DIR})
  target_link_libraries(ferrox_recast INTERFACE ${DETOUR_LIBRARY} ${RECAST_LIBRARY})
  add_library(ferrox::recast ALIAS ferrox_recast)
else()
  message(FATAL_ERROR "Recast/Detour not found: scripts/install-deps installs librecast-dev")
endif()

# Standalone Asio is header-only.
add_library(ferrox_asio INTERFACE)
target_compile_definitions(ferrox_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(ferrox_asio INTERFACE Threads::Threads)
add_library(ferrox::asio ALIAS ferrox_asio)

add_library(ferrox_bullet INTERFACE)
target_include_directories(ferrox_bullet INTERFACE ${BULLET_INCLUDE_DIRS})
target_link_libraries(ferrox_bullet INTERFACE ${BULLET_LIBRARIES})
add_library(ferrox::bullet ALIAS ferrox_bullet)

# The JDK for the Java bridge: javac for our Java sources, JNI and libjvm.
if(FERROX_JAVA)
  if(NOT DEFINED ENV{JAVA_HOME} AND EXISTS /usr/lib/jvm/java-17-openjdk-amd64)
    set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-amd64)
  endif()
  find_package(Java 17 COMPONENTS Development)
  find_package(JNI)
  if(NOT Java_JAVAC_EXECUTABLE OR NOT JNI_FOUND)
    message(FATAL_ERROR "FERROX_JAVA needs a JDK (scripts/install-deps installs openjdk-17-jdk-headless), "
                        "or configure with -DFERROX_JAVA=OFF")
  endif()
  set(FERROX_JAVA_CLASSES_DIR ${PROJECT_BINARY_DIR}/java)
  # Every class folder of the build; the JVM starts with these.
  set(FERROX_JAVA_CLASSPATH "${FERROX_JAVA_CLASSES_DIR}/engine:${FERROX_JAVA_CLASSES_DIR}/publisher")
endif()
