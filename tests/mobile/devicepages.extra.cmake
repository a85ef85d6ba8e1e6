# The tests of the firmware page, package store and backups view are Qt Quick Test documents in devicepages/, run by tst_devicepages.
set(ZELK_TEST_EXTRA_LIBS Qt5::QuickTest)
# The bus the documents make for themselves ("testBus"); listed so that its meta-object is generated.
set(ZELK_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/common/testbus.h)
set_source_files_properties(${dir}/tst_devicepages.cpp PROPERTIES COMPILE_DEFINITIONS
                            "QUICK_TEST_SOURCE_DIR=\"${dir}/devicepages\"")
