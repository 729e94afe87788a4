# The pages: npm ci (only when node_modules is missing or the lock changed),
# the type check and the Vite build into the build folder, then the embedded
# table generated from that output into the library corvalind_assets.

find_program(NPM_PROGRAM npm REQUIRED)
find_program(NODE_PROGRAM node REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

set(CORVALIND_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(CORVALIND_PAGE_DIST ${CMAKE_BINARY_DIR}/web/dist)
set(CORVALIND_NPM_STAMP ${CMAKE_BINARY_DIR}/web/npm-ci.stamp)
set(CORVALIND_PAGES_STAMP ${CMAKE_BINARY_DIR}/web/pages.stamp)
set(CORVALIND_ASSET_SOURCE ${CMAKE_BINARY_DIR}/generated/corvalind_assets.cpp)

add_custom_command(
  OUTPUT ${CORVALIND_NPM_STAMP}
  COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${CORVALIND_WEB_DIR} -DNPM=${NPM_PROGRAM} -DSTAMP=${CORVALIND_NPM_STAMP}
          -P ${CMAKE_SOURCE_DIR}/cmake/PagesNpmCi.cmake
  DEPENDS ${CORVALIND_WEB_DIR}/package-lock.json ${CORVALIND_WEB_DIR}/package.json
          ${CMAKE_SOURCE_DIR}/cmake/PagesNpmCi.cmake
  COMMENT "Installing the page build's packages when the lock changed" VERBATIM)

file(GLOB_RECURSE CORVALIND_PAGE_SOURCES CONFIGURE_DEPENDS
  ${CORVALIND_WEB_DIR}/src/*
  ${CORVALIND_WEB_DIR}/*.html)
add_custom_command(
  OUTPUT ${CORVALIND_PAGES_STAMP}
  COMMAND ${NODE_PROGRAM} node_modules/typescript/bin/tsc --noEmit -p tsconfig.json
  COMMAND ${NODE_PROGRAM} node_modules/vite/bin/vite.js build --logLevel warn --outDir ${CORVALIND_PAGE_DIST}
          --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${CORVALIND_PAGES_STAMP}
  WORKING_DIRECTORY ${CORVALIND_WEB_DIR}
  DEPENDS ${CORVALIND_NPM_STAMP} ${CORVALIND_PAGE_SOURCES} ${CORVALIND_WEB_DIR}/vite.config.ts
          ${CORVALIND_WEB_DIR}/tsconfig.json
  COMMENT "Building the pages" VERBATIM)

add_executable(corvalind_asset_gen ${CMAKE_SOURCE_DIR}/tools/asset_table_gen.cpp)
target_include_directories(corvalind_asset_gen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(corvalind_asset_gen PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)
corvalind_warnings(corvalind_asset_gen)

add_custom_command(
  OUTPUT ${CORVALIND_ASSET_SOURCE}
  COMMAND corvalind_asset_gen ${CORVALIND_PAGE_DIST} ${CORVALIND_ASSET_SOURCE}
  DEPENDS corvalind_asset_gen ${CORVALIND_PAGES_STAMP}
  COMMENT "Generating the embedded page table" VERBATIM)

add_library(corvalind_assets STATIC ${CORVALIND_ASSET_SOURCE})
target_include_directories(corvalind_assets PUBLIC ${CMAKE_SOURCE_DIR})
corvalind_warnings(corvalind_assets)

# The core carries the table, so the program and every unit-test binary get it.
target_link_libraries(corvalind_core PUBLIC corvalind_assets)
list(APPEND CORVALIND_APPLICATION_LIBS corvalind_assets)

# The page module's tests (Vitest with jsdom).
add_test(NAME pages.vitest
         COMMAND ${NODE_PROGRAM} node_modules/vitest/vitest.mjs run --reporter=dot
         WORKING_DIRECTORY ${CORVALIND_WEB_DIR})
set_tests_properties(pages.vitest PROPERTIES LABELS pages TIMEOUT 300)

# The page probe of the end-to-end tests: the window shell with the real
# pages, bridge and dispatcher, evaluating checks inside a page.
if(TARGET corvalind_platform_linux)
  add_executable(corvalind_page_probe ${CMAKE_SOURCE_DIR}/tests/e2e/page_probe.cpp)
  target_link_libraries(corvalind_page_probe PRIVATE corvalind_core corvalind_platform_linux)
  corvalind_warnings(corvalind_page_probe)
endif()
