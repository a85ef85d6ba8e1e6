# The main window's tests are Qt Quick Test documents in mainwindow/, run by tst_mainwindow.
set(ZELK_TEST_EXTRA_LIBS Qt5::QuickTest)
set_source_files_properties(${dir}/tst_mainwindow.cpp PROPERTIES COMPILE_DEFINITIONS
                            "QUICK_TEST_SOURCE_DIR=\"${dir}/mainwindow\"")
