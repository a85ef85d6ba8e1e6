# Also checks the fault names the command set hands to QML.
set(ZELK_TEST_EXTRA_LIBS zelk_protocol)
