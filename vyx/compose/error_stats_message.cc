// The error-statistics netmail, byte for byte.
#include "vyx/compose/error_stats_message.h"

#include <cstring>

#include "common/format.h"
#include "vyx/compose/outgoing_headers.h"
#include "vyx/inbound/formats.h"
#include "vyx/compose/sink.h"

namespace vyx {

// Streams one packed message to the sink in wire order: fixed part, date, the operator's name as
// recipient and as sender, subject, then the text. Nothing is buffered, so the order of the calls
// is the layout. Counters and summaries are matched by index, and counters at zero leave no row.
void write_error_stats_message(
    message_sink& out, Env& env, const run_figures& figures,
    const uint32_t (&error_stats)[failure_code_count],
    const failure_info (&table)[failure_code_count],
    const message_settings& system, uint32_t when) {
  packed_message_header h{};
  h.messageType = 2;
  h.origNode = h.destNode = system.System_Node;
  h.origNet = h.destNet = system.System_Net;
  h.attribute = 0x0001;  // Private
  uint8_t fixed[packed_message_header_size];
  encode_packed_message_header(h, fixed);
  // The length starts again here, before the first write, so it covers this message alone.
  out.structure_length = 0;
  write_structure(out, fixed, packed_message_header_size);

  char date[created_date_length + 1];
  format_message_date(env, when, date);
  write_full_string(out, date);
  // A null name becomes an empty one, since strlen needs a string; both name fields are still
  // written.
  const char* sysop = system.System_Sysop ? system.System_Sysop : "";
  write_cut_field(out, sysop, std::strlen(sysop), created_name_length);
  write_cut_field(out, sysop, std::strlen(sysop), created_name_length);
  write_full_string(out, "Vyx error statistics:");

  write_formatted_string(
      out,
      "Vyx ended %s.\r%u message%s (%u bad) in %u packet%s.  "
      "Processed in %u second%s.\r\r",
      figures.successful ? "successfully" : "UNSUCCESSFULLY",
      unsigned{figures.total_messages}, plural(figures.total_messages),
      unsigned{figures.total_bad_messages}, unsigned{figures.total_packets},
      plural(figures.total_packets), unsigned{figures.total_time},
      plural(figures.total_time));
  for (size_t i = 0; i < failure_code_count; ++i) {
    if (error_stats[i] == 0) continue;
    // A counter without a summary keeps its row, with nothing after the colon.
    const char* text = table[i].summary ? table[i].summary : "";
    write_formatted_string(out, "%5u : %s\r", unsigned{error_stats[i]}, text);
  }
  // Writes just the NUL that ends the text; the formatted writes above add none.
  write_full_string(out, "");
}

}  // namespace vyx
