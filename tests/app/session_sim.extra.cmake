# Also drives the session through Utility's blocking requests.
set(ZELK_TEST_EXTRA_LIBS zelk_workflows)
