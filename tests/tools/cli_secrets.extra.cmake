# Runs against a real secret service of its own and looks into it over D-Bus.
find_package(Qt5 REQUIRED COMPONENTS DBus)
set(ZELK_TEST_EXTRA_LIBS Qt5::DBus)
set(ZELK_TEST_WRAPPER ${ZELK_WITH_SECRET_SERVICE})
