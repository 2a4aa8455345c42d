# drivesim --help prints its options on stdout and exits 0.
if(TARGET drivesim)
  add_test(NAME drivesim_help COMMAND drivesim --help)
  set_tests_properties(drivesim_help PROPERTIES PASS_REGULAR_EXPRESSION "--verbose +print each request")
endif()
