# Installing Brelix: the command, the designer with its plug-in folder, the shared libraries with
# versioned names, the public headers, a CMake package (find_package(Brelix) -> Brelix::Runtime)
# and a pkg-config file; and the Debian packages of `make package` (CPack).
#
# Installed programs and libraries find each other through RPATHs relative to their own folder
# ($ORIGIN), and the package files name their prefix relative to themselves, so an installed tree
# works wherever it is moved.
#
# Install components, one Debian package each:
#   runtime   the shared libraries (libbrelix<version>)
#   dev       headers, the unversioned library links, CMake package, pkg-config file (libbrelix-dev)
#   cli       the brelix command (brelix)
#   designer  the designer and its plug-in folder (brelix-designer)

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BRELIX_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(BRELIX_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/brelix)
set(BRELIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Brelix)
# The designer's plug-in folder; the designer looks for it relative to its own folder.
set(BRELIX_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/brelix/plugins)

# "$ORIGIN/<path from folder to the library folder>", for an RPATH.
function(brelix_origin_rpath out folder)
  file(RELATIVE_PATH to_lib /${folder} /${CMAKE_INSTALL_LIBDIR})
  if(to_lib STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${to_lib}" PARENT_SCOPE)
  endif()
endfunction()

# --- Shared libraries -------------------------------------------------------------------------

# libBrelixRuntime.so.0.1.0 with soname libBrelixRuntime.so.0.1: before 1.0 every minor version
# may change the ABI.
brelix_origin_rpath(lib_rpath ${CMAKE_INSTALL_LIBDIR})
set_target_properties(brelix_platform PROPERTIES EXPORT_NAME Platform
  VERSION ${BRELIX_SOVERSION}.0 SOVERSION ${BRELIX_SOVERSION} INSTALL_RPATH "${lib_rpath}")
set_target_properties(BrelixRuntime PROPERTIES EXPORT_NAME Runtime
  VERSION ${BRELIX_SOVERSION}.0 SOVERSION ${BRELIX_SOVERSION} INSTALL_RPATH "${lib_rpath}")
# The public headers need C++20; programs linking Brelix::Runtime get it.
set_property(TARGET BrelixRuntime APPEND PROPERTY INTERFACE_COMPILE_FEATURES cxx_std_20)

install(TARGETS brelix_platform BrelixRuntime EXPORT BrelixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${BRELIX_INCLUDE_DIR})

# --- Programs ---------------------------------------------------------------------------------

brelix_origin_rpath(bin_rpath ${CMAKE_INSTALL_BINDIR})
set_target_properties(brelix PROPERTIES INSTALL_RPATH "${bin_rpath}")
install(TARGETS brelix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)

if(TARGET brelix-designer)
  set_target_properties(brelix-designer PROPERTIES INSTALL_RPATH "${bin_rpath}")
  install(TARGETS brelix-designer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT designer)
  # The plug-in is loaded by its file, so it keeps its plain name (no version links).
  brelix_origin_rpath(plugin_rpath ${BRELIX_PLUGIN_DIR})
  set_target_properties(BrelixDesign PROPERTIES INSTALL_RPATH "${plugin_rpath}")
  install(TARGETS BrelixDesign LIBRARY DESTINATION ${BRELIX_PLUGIN_DIR} COMPONENT designer)
endif()

# --- Public headers ---------------------------------------------------------------------------

# What a program needs to build or load a report, set its dictionary and query parameters, run it
# to a file and show its progress, and the headers these include; nothing of the engine's
# insides (template parser, copy manager, xlsx/) or of design time. They keep their folders, so
# their own includes ("platform/component.h") resolve under include/brelix/.
set(BRELIX_PUBLIC_HEADERS
  platform/class_info.h platform/component.h platform/dataset.h platform/errors.h
  platform/event.h platform/filer.h platform/files.h platform/form_reader.h
  platform/form_syntax.h platform/locale.h platform/variant.h
  data/csv_dataset.h data/mem_dataset.h data/pg_database.h data/sql_query.h
  data/sqlite_database.h
  runtime/Brelix.h runtime/BrelixAutomation.h runtime/BrelixBand.h runtime/BrelixConsts.h
  runtime/BrelixDictionary.h runtime/BrelixProc.h runtime/BrelixSpl.h)
foreach(header IN LISTS BRELIX_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${BRELIX_INCLUDE_DIR}/${folder} COMPONENT dev)
endforeach()

# --- CMake package and pkg-config file --------------------------------------------------------

install(EXPORT BrelixTargets NAMESPACE Brelix:: DESTINATION ${BRELIX_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/BrelixConfig.cmake.in
  ${CMAKE_BINARY_DIR}/BrelixConfig.cmake INSTALL_DESTINATION ${BRELIX_CMAKE_DIR})
# Before 1.0 a minor version may break what the previous one offered.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/BrelixConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/BrelixConfig.cmake ${CMAKE_BINARY_DIR}/BrelixConfigVersion.cmake
  DESTINATION ${BRELIX_CMAKE_DIR} COMPONENT dev)

# brelix.pc names its prefix relative to its own folder (${pcfiledir}).
file(RELATIVE_PATH BRELIX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" BRELIX_PC_TO_PREFIX "${BRELIX_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/brelix.pc.in ${CMAKE_BINARY_DIR}/brelix.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/brelix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# --- The designer's plug-in folder ------------------------------------------------------------

if(TARGET brelix_designer)
  file(RELATIVE_PATH bin_to_plugins /${CMAKE_INSTALL_BINDIR} /${BRELIX_PLUGIN_DIR})
  target_compile_definitions(brelix_designer PRIVATE BRELIX_INSTALLED_PLUGIN_DIR="${bin_to_plugins}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/BrelixPackage.cmake)
