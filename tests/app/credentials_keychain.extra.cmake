# Runs against a real secret service of its own (a private keyring on a private D-Bus).
set(ZELK_TEST_WRAPPER ${ZELK_WITH_SECRET_SERVICE})
