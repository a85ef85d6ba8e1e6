# Encodes parameter sets read from the built-in definitions.
set(ZELK_TEST_RESOURCES ON)
