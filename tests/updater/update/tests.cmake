# The end-to-end test runs the real updater program.
if(TARGET tst_updater AND TARGET updater)
  add_dependencies(tst_updater updater)
endif()
