# Also runs the backup the firmware page takes before an update.
set(ZELK_TEST_EXTRA_LIBS zelk_firmware)
