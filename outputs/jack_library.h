// The JACK library (libjack), opened when a run first needs a JACK MIDI port.
#pragma once
#include <jack/jack.h>
#include <jack/midiport.h>

#include <string>

// The functions the program calls.
#define TONQUIL_JACK_FUNCTIONS(X) \
  X(jack_activate)                \
  X(jack_client_close)            \
  X(jack_client_open)             \
  X(jack_connect)                 \
  X(jack_deactivate)              \
  X(jack_free)                    \
  X(jack_get_ports)               \
  X(jack_get_time)                \
  X(jack_last_frame_time)         \
  X(jack_midi_clear_buffer)       \
  X(jack_midi_event_reserve)      \
  X(jack_on_shutdown)             \
  X(jack_port_by_name)            \
  X(jack_port_connected)          \
  X(jack_port_flags)              \
  X(jack_port_get_buffer)         \
  X(jack_port_name)               \
  X(jack_port_register)           \
  X(jack_port_type)               \
  X(jack_set_error_function)      \
  X(jack_set_info_function)       \
  X(jack_set_process_callback)    \
  X(jack_time_to_frames)

namespace tonquil::outputs {

// One pointer per function, under the function's own name: code in this namespace
// calls them as it would call the library, once LoadJack has succeeded.
#define TONQUIL_JACK_POINTER(name) inline decltype(&::name) name = nullptr;
TONQUIL_JACK_FUNCTIONS(TONQUIL_JACK_POINTER)
#undef TONQUIL_JACK_POINTER

// Opens libjack.so.0 (once). False, with one line naming the library, when it cannot.
bool LoadJack(std::string& error);

}  // namespace tonquil::outputs
