# Reads a compiled-in resource as one of its files.
set(ZELK_TEST_RESOURCES ON)
