# The core library: every subsystem folder is its own object library, and zelk_core is their union.
# Subsystems reach each other by include paths relative to the source root ("protocol/packet.h").
set(ZELK_QT_LIBS Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Qt5::Qml Qt5::Quick Qt5::QuickControls2
                 Qt5::Bluetooth Qt5::Positioning)
# The platform's secure credential storage, for the hub passwords (app/credentialstore.cpp).
find_package(Qt5Keychain REQUIRED)
# tools/simulator and tools/cli are the libraries behind the simulator and the command-line tool, so
# tests can run them in-process.
set(ZELK_SUBSYSTEMS protocol config transport firmware scripting workflows app tools/simulator tools/cli)

set(ZELK_SUBSYSTEM_OBJECTS)
foreach(sub ${ZELK_SUBSYSTEMS})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_SOURCE_DIR}/${sub}/*.h)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  string(REPLACE "/" "_" target zelk_${sub})
  if(_srcs)
    add_library(${target} OBJECT ${_srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated ${LZO2_INCLUDE_DIR})
    target_link_libraries(${target} PUBLIC ${ZELK_QT_LIBS})
    if(sub STREQUAL "app")
      target_link_libraries(${target} PUBLIC qt5keychain)
    endif()
    list(APPEND ZELK_SUBSYSTEM_OBJECTS $<TARGET_OBJECTS:${target}>)
  endif()
endforeach()

add_library(zelk_core STATIC ${ZELK_SUBSYSTEM_OBJECTS})
target_include_directories(zelk_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated ${LZO2_INCLUDE_DIR})
target_link_libraries(zelk_core PUBLIC ${ZELK_QT_LIBS} ZLIB::ZLIB ${LZO2_LIBRARY} qt5keychain)

# Markdown rendering (change logs, package descriptions): the core library plus its table,
# strikethrough and autolink extensions, which live in a library of their own.
find_library(CMARK_GFM_LIBRARY NAMES cmark-gfm REQUIRED)
find_library(CMARK_GFM_EXTENSIONS_LIBRARY NAMES cmark-gfm-extensions REQUIRED)
find_path(CMARK_GFM_INCLUDE_DIR NAMES cmark-gfm-core-extensions.h REQUIRED)
target_include_directories(zelk_core PUBLIC ${CMARK_GFM_INCLUDE_DIR})
target_link_libraries(zelk_core PUBLIC ${CMARK_GFM_EXTENSIONS_LIBRARY} ${CMARK_GFM_LIBRARY})

# Resources are compiled into an object library whose objects go straight into every executable that
# links the core, so their static registration runs without Q_INIT_RESOURCE calls.
file(GLOB ZELK_QRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*.qrc ${CMAKE_SOURCE_DIR}/mobile/*.qrc)
include(${CMAKE_SOURCE_DIR}/cmake/ZelkFonts.cmake)
list(APPEND ZELK_QRC ${ZELK_FONTS_QRC})
add_library(zelk_resources OBJECT ${ZELK_QRC})
target_link_libraries(zelk_resources PRIVATE Qt5::Core)
target_sources(zelk_core INTERFACE $<TARGET_OBJECTS:zelk_resources>)
add_dependencies(zelk_core zelk_resources)
