# The parameter editors' tests are Qt Quick Test documents in parameditors/, run by tst_parameditors.
set(ZELK_TEST_EXTRA_LIBS Qt5::QuickTest)
# The bus the documents make for themselves ("testBus"); listed so that its meta-object is generated.
set(ZELK_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/common/testbus.h)
set_source_files_properties(${dir}/tst_parameditors.cpp PROPERTIES COMPILE_DEFINITIONS
                            "QUICK_TEST_SOURCE_DIR=\"${dir}/parameditors\"")
