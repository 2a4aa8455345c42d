# Every motion window ended every way the worker serves: one row per window and way, each on a
# fresh main window and drive, takes longer than the default limit.
if(TEST tst_motionends)
  set_tests_properties(tst_motionends PROPERTIES TIMEOUT 900)
endif()
