# GoogleTest for the Windows cross build, compiled from Debian's `googletest` source package: the system's
# prebuilt GoogleTest libraries are Linux objects. Gives the same GTest::gtest, GTest::gtest_main,
# GTest::gmock and GTest::gmock_main targets as find_package(GTest) does natively.
set(MORIX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${MORIX_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${MORIX_GTEST_SOURCE_DIR} (Debian package googletest)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${MORIX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
