# The realtime pages' tests are Qt Quick Test documents in realtime/, run by tst_realtime.
set(ZELK_TEST_EXTRA_LIBS Qt5::QuickTest)
set_source_files_properties(${dir}/tst_realtime.cpp PROPERTIES COMPILE_DEFINITIONS
                            "QUICK_TEST_SOURCE_DIR=\"${dir}/realtime\"")
