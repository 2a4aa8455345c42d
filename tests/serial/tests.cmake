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
# baud, for each of its faults: each baud rate's half runs for several minutes as its own entry, so
# that the halves run beside each other and beside the rest of the test; Qt Test's five-minute limit
# on one test function is lifted for them.
set_tests_properties(tst_batch PROPERTIES TIMEOUT 900
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;LATE_ANSWER_BAUDS=none")
foreach(baud 9600 115200)
  add_test(NAME tst_batch_late_${baud} COMMAND tst_batch lateAnswerIsNeverStoredForAnotherRegister)
  set_tests_properties(tst_batch_late_${baud} PROPERTIES TIMEOUT 1500
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;LATE_ANSWER_BAUDS=${baud};QTEST_FUNCTION_TIMEOUT=1400000")
endforeach()
# A standard Modbus RTU slave made with libmodbus, the drive tst_modbuslink runs the worker against.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MBSLAVE_LIBMODBUS REQUIRED IMPORTED_TARGET libmodbus)
add_executable(mbslave ${CMAKE_CURRENT_LIST_DIR}/mbslave.c)
target_link_libraries(mbslave PRIVATE PkgConfig::MBSLAVE_LIBMODBUS)
set_target_properties(mbslave PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
if(TARGET tst_modbuslink)
  add_dependencies(tst_modbuslink mbslave)
endif()
