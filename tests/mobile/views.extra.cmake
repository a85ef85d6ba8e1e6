# The tests of the smaller views are Qt Quick Test documents in views/, run by tst_views.
set(ZELK_TEST_EXTRA_LIBS Qt5::QuickTest)
set_source_files_properties(${dir}/tst_views.cpp PROPERTIES COMPILE_DEFINITIONS
                            "QUICK_TEST_SOURCE_DIR=\"${dir}/views\"")
