# Load and fault test of the hub: runs the real zelk-hub process. Run it alone with
#   ctest --test-dir build -L load --output-on-failure
set(ZELK_TEST_LABELS transport load)
