# Load and fault test of the hub: runs the real zelk-hub process. Run it alone with
#   ctest --test-dir build -L load --output-on-failure
set(ZELK_TEST_LABELS transport load)
# Checks the relayed bytes with zlib's CRC-32.
set(ZELK_TEST_EXTRA_LIBS ZLIB::ZLIB)
