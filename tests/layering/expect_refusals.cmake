# Runs the layering checker on a tree and expects exit status 1 with exactly
# the refusals of an expected-output file.
#   cmake -DCHECKER=... -DTREE=... -DEXPECTED=... -P expect_refusals.cmake
execute_process(COMMAND ${CHECKER} ${TREE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "expected exit status 1, got ${status}\n${out}${err}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "refusals differ.\nexpected:\n${expected}\ngot:\n${out}")
endif()
