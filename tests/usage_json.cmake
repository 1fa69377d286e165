# The scan's JSON report against its printed report, on the corpus of real songs.
find_program(TONQUIL_PYTHON3 python3)
if(TONQUIL_PYTHON3)
  add_test(NAME usage_json_matches_printed_report
    COMMAND ${TONQUIL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/usage_json_check.py $<TARGET_FILE:tonquil>
      ${CMAKE_CURRENT_BINARY_DIR}/usage_json ${PROJECT_SOURCE_DIR}/fuzz/corpus/load_scan)
  set_tests_properties(usage_json_matches_printed_report PROPERTIES TIMEOUT 300)
endif()
