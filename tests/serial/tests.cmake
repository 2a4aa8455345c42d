# An independent Modbus master against the simulated drive.
if(TARGET drivesim)
  add_test(NAME mbpoll_interop
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/mbpoll_interop.sh $<TARGET_FILE:drivesim>)
  set_tests_properties(mbpoll_interop PROPERTIES TIMEOUT 120)
endif()

# Forty rows, each waiting for the link to be declared lost on a silent drive.
if(TARGET tst_owedstops)
  set_tests_properties(tst_owedstops PROPERTIES TIMEOUT 900)
endif()
# The late-answer table waits out every reply time-out of every job that reads, at 9600 and 115200
# baud, for each of its faults: it runs for about ten minutes.
set_tests_properties(tst_batch PROPERTIES TIMEOUT 1500)
