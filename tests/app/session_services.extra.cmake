# Connects the session to the in-process simulator link of the program.
set(ZELK_TEST_EXTRA_LIBS zelk_mobile)
