# The parameter editors' tests are Qt Quick Test documents in parameditors/, run by tst_parameditors.
set(ZELK_TEST_EXTRA_LIBS Qt5::QuickTest)
set_source_files_properties(${dir}/tst_parameditors.cpp PROPERTIES COMPILE_DEFINITIONS
                            "QUICK_TEST_SOURCE_DIR=\"${dir}/parameditors\"")
