// The ALSA library (libasound), opened when a run first needs an ALSA sequencer port.
#pragma once
#include <alsa/asoundlib.h>

#include <string>

// The functions the program calls.
#define TONQUIL_ALSA_FUNCTIONS(X)        \
  X(snd_lib_error_set_handler)           \
  X(snd_seq_alloc_named_queue)           \
  X(snd_seq_client_id)                   \
  X(snd_seq_client_info_get_client)      \
  X(snd_seq_client_info_get_name)        \
  X(snd_seq_client_info_get_type)        \
  X(snd_seq_client_info_set_client)      \
  X(snd_seq_client_info_sizeof)          \
  X(snd_seq_close)                       \
  X(snd_seq_connect_from)                \
  X(snd_seq_connect_to)                  \
  X(snd_seq_control_queue)               \
  X(snd_seq_create_simple_port)          \
  X(snd_seq_drain_output)                \
  X(snd_seq_drop_output)                 \
  X(snd_seq_event_input)                 \
  X(snd_seq_event_input_pending)         \
  X(snd_seq_event_output_direct)         \
  X(snd_seq_get_any_client_info)         \
  X(snd_seq_get_any_port_info)           \
  X(snd_seq_get_queue_status)            \
  X(snd_seq_get_queue_timer)             \
  X(snd_seq_open)                        \
  X(snd_seq_parse_address)               \
  X(snd_seq_poll_descriptors)            \
  X(snd_seq_port_info_get_capability)    \
  X(snd_seq_port_info_get_name)          \
  X(snd_seq_port_info_get_port)          \
  X(snd_seq_port_info_set_client)        \
  X(snd_seq_port_info_set_port)          \
  X(snd_seq_port_info_sizeof)            \
  X(snd_seq_query_next_client)           \
  X(snd_seq_query_next_port)             \
  X(snd_seq_query_port_subscribers)      \
  X(snd_seq_query_subscribe_get_addr)    \
  X(snd_seq_query_subscribe_get_index)   \
  X(snd_seq_query_subscribe_set_index)   \
  X(snd_seq_query_subscribe_set_root)    \
  X(snd_seq_query_subscribe_set_type)    \
  X(snd_seq_query_subscribe_sizeof)      \
  X(snd_seq_queue_status_get_events)     \
  X(snd_seq_queue_status_get_real_time)  \
  X(snd_seq_queue_status_sizeof)         \
  X(snd_seq_queue_timer_set_id)          \
  X(snd_seq_queue_timer_set_resolution)  \
  X(snd_seq_queue_timer_set_type)        \
  X(snd_seq_queue_timer_sizeof)          \
  X(snd_seq_remove_events)               \
  X(snd_seq_remove_events_set_condition) \
  X(snd_seq_remove_events_set_queue)     \
  X(snd_seq_remove_events_sizeof)        \
  X(snd_seq_set_client_name)             \
  X(snd_seq_set_client_pool_output)      \
  X(snd_seq_set_output_buffer_size)      \
  X(snd_seq_set_queue_timer)             \
  X(snd_seq_sync_output_queue)           \
  X(snd_strerror)                        \
  X(snd_timer_id_set_card)               \
  X(snd_timer_id_set_class)              \
  X(snd_timer_id_set_device)             \
  X(snd_timer_id_set_sclass)             \
  X(snd_timer_id_set_subdevice)          \
  X(snd_timer_id_sizeof)

namespace tonquil::outputs {

// One pointer per function, under the function's own name: code in this namespace
// calls them as it would call the library, once LoadAlsa has succeeded.
#define TONQUIL_ALSA_POINTER(name) inline decltype(&::name) name = nullptr;
// The entry snd_seq_open becomes an inline variable of that name with the type of a pointer to the
// library's function. Being inline, it is one variable for the whole program, so what LoadAlsa
// stores is seen everywhere. decltype only reads the declaration and creates no link-time need for
// libasound. Until LoadAlsa succeeds the pointers are null and must not be called. A function used
// in this namespace but absent from the list would resolve to the library's own symbol. The
// _sizeof entries are there because the library's _alloca macros call them.
TONQUIL_ALSA_FUNCTIONS(TONQUIL_ALSA_POINTER)
#undef TONQUIL_ALSA_POINTER

// Opens libasound.so.2 (once). False, with one line naming the library, when it cannot.
bool LoadAlsa(std::string& error);

}  // namespace tonquil::outputs
