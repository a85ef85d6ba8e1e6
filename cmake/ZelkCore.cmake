# The libraries of the project, one per folder, each linking only the layers below it:
#
#   wire <- config <- protocol <- app (session) <- workflows <- firmware, scripting <- mobile
#   wire <- transport <- app
#
# The links (transport) carry framed bytes and know nothing of the command set or the parameters.
# simulator (the emulated bus) builds on wire and config; tools/cli (the command-line tool's library) on
# workflows. scripts/check-layers.py fails when a file includes a header of a layer it does not build on.
# Subsystems reach each other by include paths relative to the source root ("protocol/commands.h").
find_package(Qt5Keychain REQUIRED)
find_library(CMARK_GFM_LIBRARY NAMES cmark-gfm REQUIRED)
find_library(CMARK_GFM_EXTENSIONS_LIBRARY NAMES cmark-gfm-extensions REQUIRED)
find_path(CMARK_GFM_INCLUDE_DIR NAMES cmark-gfm-core-extensions.h REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
# The shared device registry of a hub cluster (Redis).
pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)

# Warnings the project's own code is held to; ZELK_WERROR (on in the test build) makes them errors.
set(ZELK_WARNINGS -Wall -Wextra -Wshadow)
if(ZELK_WERROR)
  list(APPEND ZELK_WARNINGS -Werror)
endif()
# The same warnings for an executable of the project (tests, tools, benchmarks, fuzz targets). Qt and the
# other imported libraries come in as system headers, so only the project's own code is held to them.
function(zelk_add_warnings target)
  target_compile_options(${target} PRIVATE ${ZELK_WARNINGS})
endfunction()

# zelk_add_layer(<folder> [DEPS <targets...>]): a library of every .cpp and .h in the folder but main.cpp.
# The libraries are shared (ZELK_SHARED_LIBS, on by default) so that the many test programs link in
# seconds. A folder without sources yet becomes an interface library, so later layers can name it.
function(zelk_add_layer folder)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  string(REPLACE "/" "_" target zelk_${folder})
  string(REPLACE "tools_" "" target ${target})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  set(_cpp ${_srcs})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(_cpp)
    if(ZELK_SHARED_LIBS)
      add_library(${target} SHARED ${_srcs})
      # No export define: objects compile exactly as for a static library (and hit the compiler cache).
      set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
    else()
      add_library(${target} STATIC ${_srcs})
    endif()
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC ${L_DEPS})
    target_compile_options(${target} PRIVATE ${ZELK_WARNINGS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()

zelk_add_layer(wire DEPS Qt5::Core Qt5::Qml ${LZO2_LIBRARY})
target_include_directories(zelk_wire PUBLIC ${LZO2_INCLUDE_DIR})
zelk_add_layer(config DEPS zelk_wire ZLIB::ZLIB)
zelk_add_layer(protocol DEPS zelk_config)
zelk_add_layer(transport DEPS zelk_wire Qt5::Network Qt5::Bluetooth)
# Serial ports stay inside the transport layer: no header of it names Qt Serial Port types.
target_link_libraries(zelk_transport PRIVATE Qt5::SerialPort)
# So does the registry client: no header of it names the client library's types.
target_link_libraries(zelk_transport PRIVATE PkgConfig::HIREDIS)
zelk_add_layer(app DEPS zelk_protocol zelk_transport qt5keychain Qt5::Gui Qt5::Qml Qt5::Positioning)
zelk_add_layer(workflows DEPS zelk_app Qt5::Gui Qt5::Quick Qt5::Network ${CMARK_GFM_EXTENSIONS_LIBRARY}
               ${CMARK_GFM_LIBRARY})
target_include_directories(zelk_workflows PRIVATE ${CMARK_GFM_INCLUDE_DIR})
zelk_add_layer(firmware DEPS zelk_workflows)
zelk_add_layer(scripting DEPS zelk_workflows Qt5::Quick Qt5::Network PkgConfig::MPG123)
zelk_add_layer(simulator DEPS zelk_config Qt5::Network)
zelk_add_layer(tools/cli DEPS zelk_firmware zelk_workflows zelk_scripting)
zelk_add_layer(mobile DEPS zelk_firmware zelk_scripting zelk_simulator Qt5::Widgets Qt5::Quick Qt5::QuickControls2
               Qt5::Positioning)

# Resources are compiled into an object library whose objects go straight into every executable that
# links them, so their static registration runs without Q_INIT_RESOURCE calls.
file(GLOB ZELK_QRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*.qrc ${CMAKE_SOURCE_DIR}/mobile/*.qrc)
include(${CMAKE_SOURCE_DIR}/cmake/ZelkFonts.cmake)
list(APPEND ZELK_QRC ${ZELK_FONTS_QRC})
add_library(zelk_resources OBJECT ${ZELK_QRC})
target_link_libraries(zelk_resources PRIVATE Qt5::Core)

# Everything, for the program, the benchmarks and the fuzz targets (a test links only its own layer).
add_library(zelk_core INTERFACE)
target_link_libraries(zelk_core INTERFACE zelk_mobile zelk_cli zelk_simulator)
target_sources(zelk_core INTERFACE $<TARGET_OBJECTS:zelk_resources>)
add_dependencies(zelk_core zelk_resources)
