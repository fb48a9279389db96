// process_message: what becomes of each message read. Echo mail goes
// through the checks; every message, good or bad, is copied unchanged into
// the rewritten packet; for a bad one the sender's node is found, the
// decisions to inform and to save are made, the information message and the
// saved copy are written into the error packet, the problem is logged with
// its reasons, and what the message adds to the run and to its sender's
// node record is kept in the packet's tally.
#include "vyx/run/disposition.h"

#include <algorithm>
#include <cassert>
#include <ctime>
#include <string>

#include "common/format.h"
#include "vyx/check/check.h"
#include "vyx/config/sets.h"
#include "vyx/compose/info_message.h"
#include "vyx/compose/outgoing_headers.h"
#include "vyx/compose/saved_copy.h"
#include "vyx/outbound/writer.h"
#include "vyx/exit/stop_run.h"
#include "vyx/stats/tally.h"

namespace vyx {

// A packet's error statistics are its messages' counts by failure code.
static_assert(error_stats_count == failure_code_count);

namespace {

const char* chars(const byte_view& v) {
  return reinterpret_cast<const char*>(v.data);
}

// Names are shown as "%-35.35s" shows them: padded, and cut at 35 bytes.
int name_precision(const byte_view& v) { return std::min<int>(v.len, 35); }

}  // namespace

// A message that passed: copied, and its progress mark or "From:" line.
void Disposition::pass_message(const message_view& m, uint64_t offset,
                               bool net_mail, const byte_view& area) {
  t_.writer.keep_message(m, offset, t_.incoming, t_.rewritten);
  if (t_.general.Log_Level == 1) t_.log.text(1, net_mail ? "n" : ".");
  t_.log.message(4, "\n%4u)  From:  %-35.*s  Area:  %.*s\n",
                 unsigned{state_.packet_message_count},
                 name_precision(m.fromUserName), chars(m.fromUserName),
                 net_mail ? 8 : int{area.len},
                 net_mail ? "Net Mail" : chars(area));
}

namespace {

// "2:280/5.0@fidonet": the point is always shown, the domain when there is
// one; "(no address)" without a return address.
void format_sender(const check_result& r, char* out, size_t size) {
  if (!r.return_address_set) {
    format_into(out, size, "(no address)");
    return;
  }
  const node_address& a = r.return_to;
  format_into(out, size, "%u:%u/%u.%u%s%.*s", unsigned{a.zone}, unsigned{a.net},
              unsigned{a.node}, unsigned{a.point}, a.domain.empty() ? "" : "@",
              int{a.domain.len}, chars(a.domain));
}

// `not_informed`: why the sender was not informed; empty when it was.
void log_problem(Log& log, uint32_t number, uint64_t offset,
                 const message_view& m, const check_result& r,
                 const message_decisions& d, const std::string& not_informed) {
  // Four numbers and a domain of at most 255 bytes.
  char sender[16 + 4 * 5 + 1 + 255 + 1];
  format_sender(r, sender, sizeof sender);
  log.message(2,
              "\nProblem with message %u from %s at offset %lu (0x%lX):\n"
              "  (Sender %sinformed%s, message %seleted, copy %ssaved.)\n",
              unsigned{number}, sender, static_cast<unsigned long>(offset),
              static_cast<unsigned long>(offset), d.informed ? "" : "not ",
              d.kill_sent ? " (kill sent)" : "", "not d", d.saved ? "" : "not ");
  if (!not_informed.empty())
    log.message(2, "  Not informed:  %s.\n", not_informed.c_str());
  log.message(2, "  From:  %-35.*s  Area:  %.*s\n",
              name_precision(m.fromUserName), chars(m.fromUserName),
              int{r.area.len}, chars(r.area));
  log.message(3, "    To:  %-35.*s  Date:  %.*s\n    Re:  %.*s\n",
              name_precision(m.toUserName), chars(m.toUserName),
              int{m.dateTime.len}, chars(m.dateTime), int{m.subject.len},
              chars(m.subject));
  log.message(2, "  Reasons failed:\n");
  const failure_record& f = r.failures;
  for (unsigned i = 0; i < f.n_edit_failures && i < max_failure_reasons; ++i)
    log.message(2, "    %u)  %s\n", i + 1, f.failure_reasons[i]);
}

// What the decision to inform met, for the line that says why a sender
// was not informed.
struct inform_facts {
  bool test_mode = false;
  bool asked = false;   // a failed check has the letter I
  bool exempt = false;  // the packet is from a node of Ignore_Pkt_From
  bool address = false;
  bool zone_ok = false;
  uint16_t zone = 0;
  bool limit_reached = false;
  bool unlisted = false;  // a nodelist is read and the node is not in it
  uint32_t sent = 0;  // information messages the node has had
  uint16_t limit = 0;  // Stat.Max_Nr_To_Node
  // The bounds of Info.Max_Per_Packet and Info.Max_Per_Run, and the
  // information messages the packet and the run have made so far.
  bool packet_full = false;
  uint32_t packet_sent = 0;
  uint16_t packet_bound = 0;
  bool run_full = false;
  uint32_t run_sent = 0;
  uint16_t run_bound = 0;
  bool write_failed = false;  // it was made, but the error packet failed
};

// Every reason that holds, in the order the decision meets them: test mode
// stands for the letter I it takes away, and a message without an address
// has neither a zone nor a node to count for. A failed write is the reason
// only of a message that was to be informed.
std::string why_not_informed(const inform_facts& f) {
  std::string why;
  auto add = [&why](const std::string& reason) {
    if (!why.empty()) why += "; ";
    why += reason;
  };
  if (f.test_mode)
    add("test mode (-t)");
  else if (!f.asked)
    add("none of its failed checks has the letter I");
  if (f.exempt) add("the packet comes from a node of Ignore_Pkt_From");
  if (!f.address) {
    add("no return address on its ORIGIN or MSGID line");
  } else {
    if (!f.zone_ok)
      add(string_printf("zone %u is not in Info.Zones", unsigned{f.zone}));
    if (f.limit_reached)
      add(string_printf("the node was sent %u information message%s, the "
                        "limit of Stat.Max_Nr_To_Node is %u",
                        unsigned{f.sent}, plural(f.sent),
                        unsigned{f.limit}));
    if (f.unlisted) add("the node is not in the nodelist");
  }
  if (f.packet_full)
    add(string_printf("this packet has had %u information message%s, the "
                      "limit of Info.Max_Per_Packet is %u",
                      unsigned{f.packet_sent}, plural(f.packet_sent),
                      unsigned{f.packet_bound}));
  if (f.run_full)
    add(string_printf("this run has made %u information message%s, the "
                      "limit of Info.Max_Per_Run is %u",
                      unsigned{f.run_sent}, plural(f.run_sent),
                      unsigned{f.run_bound}));
  if (f.write_failed) add("the error packet could not be written");
  return why;
}

void count(packet_tally& tally, failure_record& f, failure_code code) {
  tally.error_stats[static_cast<size_t>(code)]++;
  f.message_bucket[info_of(code).column]++;
}

// What the decision to inform a bad message's sender meets.
inform_facts inform_facts_of(const disposition_tools& t, bool exempt,
                             const packet_tally& tally, const check_result& r) {
  const general_info_t& g = t.general;
  const node_address& a = r.return_to;
  // The node has had its share when the information messages it was sent
  // over the statistics period reach the limit; those of packets not yet
  // done with count as sent.
  inform_facts facts;
  facts.test_mode = t.test_mode;
  facts.asked = (r.failures.ikds & ids_I) != 0;
  facts.exempt = exempt;
  facts.address = r.return_address_set;
  facts.zone = a.zone;
  facts.limit = g.Stat_Max_Nr_To_Node;
  if (r.return_address_set && g.Stat_Max_Nr_To_Node != 0) {
    const node_stat* known =
        find_known_node(t.nodes, a.zone, a.net, a.node, a.point);
    facts.sent = (known ? known->counters[counter_info] : 0u) +
                 t.in_flight.of(a.zone, a.net, a.node, a.point);
    facts.limit_reached = facts.sent >= g.Stat_Max_Nr_To_Node;
  }
  // A notice to a node the nodelist does not know goes to nobody, or to a
  // node that never wrote the message.
  facts.unlisted = t.node_list && r.return_address_set &&
                   !t.node_list->listed(a.zone, a.net, a.node);
  facts.zone_ok = r.return_address_set &&
                  in_set(r.active_message_info->Info_Zones, a.zone);
  // What one packet and one run may make: only notices kept or still
  // waiting for the disk count, so a packet that gives its notices back
  // frees their room.
  facts.packet_bound = g.Info_Max_Per_Packet;
  facts.packet_sent =
      tally.error_stats[static_cast<size_t>(failure_code::information_messages)];
  facts.packet_full =
      facts.packet_bound != 0 && facts.packet_sent >= facts.packet_bound;
  facts.run_bound = g.Info_Max_Per_Run;
  facts.run_sent = t.informed_done + t.in_flight.total();
  facts.run_full = facts.run_bound != 0 && facts.run_sent >= facts.run_bound;
  return facts;
}

}  // namespace

// The information message to the sender of a bad message. False when its
// error packet failed: that keeps nothing, the log says what was made,
// and only that is counted.
bool Disposition::send_notice(const message_view& m, check_result& r,
                              message_decisions& d, packet_sink& error_packet) {
  const node_address& a = r.return_to;
  // The nodelist names a node's sysop, not a point's operator.
  std::string_view to;
  if (t_.general.Info_To_Sysop && t_.node_list && a.point == 0)
    to = t_.node_list->sysop(a.zone, a.net, a.node);
  info_message_result sent = send_info_message(
      error_packet, t_.env, m, r, d, t_.w, state_.message_start_time, to);
  if (!sent.written) {
    // Found at start-up, it has gone since.
    t_.log.text(0, missing_template_lines(
                       template_source_of(*r.active_message_info, t_.def,
                                          t_.areas),
                       t_.env.current_directory()));
    throw stop_run{exit_code::template_missing};
  }
  failure_record& f = r.failures;
  if (t_.error_packet.failed) {
    d.informed = false;
    d.kill_sent = false;
    f.ikds &= static_cast<uint16_t>(~ikds_K);
    return false;
  }
  count(tally_, f, failure_code::information_messages);
  t_.in_flight.add(a.zone, a.net, a.node, a.point);
  return true;
}

void Disposition::dispose_of_bad_message(const message_view& m,
                                         uint64_t offset, check_result& r) {
  const general_info_t& g = t_.general;
  failure_record& f = r.failures;
  packet_tally& tally = tally_;
  tally.bad_messages++;

  // Messages without a return address are counted under 0:0/0.0.
  const node_address& a = r.return_to;
  node_stat charge;
  if (r.return_address_set) {
    charge.zone = a.zone;
    charge.net = a.net;
    charge.node = a.node;
    charge.point = a.point;
  }

  inform_facts facts = inform_facts_of(t_, exempt_, tally, r);
  const bool bounded = facts.packet_full || facts.run_full;
  const bool node_blocked =
      !r.return_address_set || facts.limit_reached || facts.unlisted;
  const bool blocked = node_blocked || bounded;
  const bool should_be_sent = !exempt_ && facts.asked;
  const bool can_be_sent = facts.zone_ok && !blocked;
  message_decisions d;
  d.informed = should_be_sent && can_be_sent;
  if (d.informed && g.Info_Message_Kill_Sent) {
    f.ikds |= ikds_K;
    d.kill_sent = true;
  }
  d.saved = !exempt_ && (f.ikds & ids_S) != 0;

  // A bad message is passed on unchanged, like every other.
  t_.writer.keep_message(m, offset, t_.incoming, t_.rewritten);

  packet_file& error_file = t_.error_packet;
  packet_sink error_packet(t_.writer, error_file);
  if (d.informed) {
    if (!send_notice(m, r, d, error_packet)) facts.write_failed = true;
  } else if (blocked) {
    // Every bad message that goes uninformed while blocked, whether or not
    // information was asked for; a zone outside Info.Zones is not counted.
    count(tally, f, failure_code::suppressed_inform_messages);
    // Held back: nothing but a bound stood in its way.
    if (bounded && should_be_sent && facts.zone_ok && !node_blocked)
      tally.held_back++;
  }
  // After the information message, so that the note on it is final.
  if (d.saved) {
    save_message(error_packet, t_.env, m, r, d, g.Mail_Bad_Area,
                 state_.message_start_time);
    d.saved = !error_file.failed;
    if (d.saved) count(tally, f, failure_code::saved_messages);
  }

  // The kill-sent mark is given only with a notice, and taken back with it:
  // the log never says "kill sent" of a message no notice was made for.
  assert(!d.kill_sent || d.informed);
  log_problem(t_.log, state_.packet_message_count, offset, m, r, d,
              d.informed ? std::string() : why_not_informed(facts));
  std::copy(std::begin(f.message_bucket), std::end(f.message_bucket),
            charge.counters);
  tally.charges.push_back(charge);
}

void strip_notices(packet_tally& tally) {
  constexpr failure_code made[] = {failure_code::information_messages,
                                   failure_code::saved_messages};
  for (failure_code code : made) {
    tally.error_stats[static_cast<size_t>(code)] = 0;
    for (node_stat& c : tally.charges) c.counters[info_of(code).column] = 0;
  }
}

void Disposition::handle(const message_view& m, uint64_t offset) {
  time_t now = 0;
  if (!t_.env.calendar_time(&now)) now = 0;
  state_.message_start_time = static_cast<uint32_t>(now);

  tally_.messages++;
  state_.packet_message_count++;
  // Net mail is never checked, and so always good.
  if (!is_echo_mail(m)) {
    pass_message(m, offset, true, byte_view{});
    return;
  }
  // Nor is Vyx's own saved copy (see is_saved_copy): its area is the text
  // between "AREA:" and the first CR.
  if (is_saved_copy(m, t_.general.Mail_Bad_Area)) {
    const size_t cr = m.text.chars().find('\r');
    pass_message(m, offset, false,
                 byte_view{m.text.data + 5, static_cast<uint16_t>(cr - 5)});
    return;
  }

  check_result r = edit_message(m, t_.def, t_.areas, t_.today, t_.node_list);
  for (size_t i = 0; i < failure_code_count; ++i)
    tally_.error_stats[i] += r.failures.code_counts[i];
  if (r.failures.n_edit_failures == 0)
    pass_message(m, offset, false, r.area);
  else
    dispose_of_bad_message(m, offset, r);
}

}  // namespace vyx
