# The Debian packages of `make package` (CPack), one per install component:
#   libbrelix<version>  the shared libraries
#   libbrelix-dev       headers, CMake package, pkg-config file; depends on the libraries
#   brelix              the brelix command; depends on the libraries
#   brelix-designer     the designer and its plug-in BrelixDesign; depends on the libraries
# Dependencies on Debian's libraries come from dpkg-shlibdeps; those between our packages are the
# component dependencies below, with the exact version.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brelix)
set(CPACK_PACKAGE_VENDOR "Brelix")
set(CPACK_PACKAGE_CONTACT "Brelix developers <brelix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Spreadsheet reports from xlsx templates and database data")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX packages)
# Programs and libraries without their debugging information, as Debian ships them.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev cli)
if(TARGET brelix-designer)
  list(APPEND CPACK_COMPONENTS_ALL designer)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found in the build tree and need no package of Debian's.
get_target_property(platform_dir brelix_platform BINARY_DIR)
get_target_property(runtime_dir BrelixRuntime BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${platform_dir} ${runtime_dir})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libbrelix${BRELIX_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)
# libpq is loaded only when a PostgreSQL database connects, so no linked library names it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libpq5")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libbrelix-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME brelix)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DESIGNER_PACKAGE_NAME brelix-designer)
set(CPACK_DEBIAN_DESIGNER_PACKAGE_SECTION devel)

set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Brelix report engine: shared libraries")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Brelix report engine: headers, CMake package and pkg-config file")
set(CPACK_COMPONENT_CLI_DESCRIPTION "Brelix: the brelix command, which runs the reports of form files")
set(CPACK_COMPONENT_DESIGNER_DESCRIPTION "Brelix designer: designs report forms, with the design plug-in BrelixDesign")
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_CLI_DEPENDS runtime)
set(CPACK_COMPONENT_DESIGNER_DEPENDS runtime)

include(CPack)
