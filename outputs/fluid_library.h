// FluidSynth (libfluidsynth), opened when a run first needs the built-in synthesizer.
#pragma once
#include <fluidsynth.h>

#include <string>

// The functions the program calls.
#define TONQUIL_FLUIDSYNTH_FUNCTIONS(X)  \
  X(new_fluid_settings)                  \
  X(delete_fluid_settings)               \
  X(fluid_settings_setstr)               \
  X(fluid_settings_setint)               \
  X(fluid_settings_setnum)               \
  X(fluid_settings_dupstr)               \
  X(fluid_free)                          \
  X(fluid_set_log_function)              \
  X(fluid_is_soundfont)                  \
  X(new_fluid_synth)                     \
  X(delete_fluid_synth)                  \
  X(fluid_synth_sfload)                  \
  X(fluid_synth_write_float)             \
  X(fluid_synth_get_active_voice_count)  \
  X(fluid_synth_count_midi_channels)     \
  X(fluid_synth_noteon)                  \
  X(fluid_synth_noteoff)                 \
  X(fluid_synth_cc)                      \
  X(fluid_synth_key_pressure)            \
  X(fluid_synth_channel_pressure)        \
  X(fluid_synth_program_change)          \
  X(fluid_synth_pitch_bend)              \
  X(fluid_synth_sysex)                   \
  X(fluid_synth_system_reset)            \
  X(fluid_synth_all_notes_off)           \
  X(new_fluid_audio_driver)              \
  X(delete_fluid_audio_driver)           \
  X(new_fluid_sequencer2)                \
  X(delete_fluid_sequencer)              \
  X(fluid_sequencer_set_time_scale)      \
  X(fluid_sequencer_register_fluidsynth) \
  X(fluid_sequencer_register_client)     \
  X(fluid_sequencer_get_tick)            \
  X(fluid_sequencer_send_at)             \
  X(fluid_sequencer_remove_events)       \
  X(new_fluid_event)                     \
  X(delete_fluid_event)                  \
  X(fluid_event_set_source)              \
  X(fluid_event_set_dest)                \
  X(fluid_event_timer)                   \
  X(fluid_event_get_type)                \
  X(fluid_event_get_data)

namespace tonquil::outputs {

// One pointer per function, under the function's own name: code in this namespace
// calls them as it would call the library, once LoadFluidSynth has succeeded.
#define TONQUIL_FLUIDSYNTH_POINTER(name) inline decltype(&::name) name = nullptr;
TONQUIL_FLUIDSYNTH_FUNCTIONS(TONQUIL_FLUIDSYNTH_POINTER)
#undef TONQUIL_FLUIDSYNTH_POINTER

// Opens libfluidsynth (once). False, with one line naming the library, when it cannot.
bool LoadFluidSynth(std::string& error);

}  // namespace tonquil::outputs
