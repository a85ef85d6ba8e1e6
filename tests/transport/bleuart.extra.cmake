# The fake BLE platform bridges to a simulated device, which loads the built-in definitions.
set(ZELK_TEST_EXTRA_LIBS zelk_simulator)
set(ZELK_TEST_RESOURCES ON)
