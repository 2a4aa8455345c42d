# The hold-to-run table brings every motion window up against the drive for each way a hold ends:
# a few minutes on a loaded machine.
if(TARGET tst_holdtorun)
  set_tests_properties(tst_holdtorun PROPERTIES TIMEOUT 900)
endif()
