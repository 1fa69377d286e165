# The ALSA sequencer output, tested for real: a small virtual machine with the
# sequencer's kernel modules runs the player against a recorder (alsa_vm/).
# The VM test skips (exit 77) where qemu or the kernel cannot be had.
if(ALSA_FOUND)
  add_executable(alsa_vm_recorder ${CMAKE_CURRENT_SOURCE_DIR}/alsa_vm/seq_recorder.cpp)
  target_link_libraries(alsa_vm_recorder PRIVATE PkgConfig::ALSA)

  add_test(NAME alsa_sequencer_in_vm
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/alsa_vm/run_vm_test.sh
      $<TARGET_FILE:tonquil> $<TARGET_FILE:alsa_vm_recorder> ${CMAKE_CURRENT_BINARY_DIR}/alsa_vm)
  set_tests_properties(alsa_sequencer_in_vm PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)

  # Where the sequencer cannot be opened (no /dev/snd/seq), "-r" finds no interface.
  add_test(NAME alsa_sequencer_absent
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/alsa_vm/run_absent_test.sh
      $<TARGET_FILE:tonquil> ${CMAKE_CURRENT_BINARY_DIR}/alsa_absent)
  set_tests_properties(alsa_sequencer_absent PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# The recording check itself, on made-up recordings.
add_test(NAME alsa_recording_check COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/alsa_vm/check_recording_test.sh)
